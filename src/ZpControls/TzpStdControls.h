#pragma once
// The skinned standard controls: ordinary Qt widgets under the names the forms use, so that the
// skin's style sheet (ZpSkinStyle) can address them, plus the few properties the forms set:
// character filters, password characters, maximum lengths, items with keys, skin pictures.
// UI thread only.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

enum TzpCharFilter { cfNone, cfInteger, cfLetter };

class TzpEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit TzpEdit(QWidget* parent = nullptr);
  // cfInteger: digits only; cfLetter: a single letter A-Z, shown in upper case.
  void SetCharFilter(TzpCharFilter filter);
  TzpCharFilter CharFilter() const { return filter_; }
  // A non-null character masks the text (as the forms' "*"); QChar() shows it plainly.
  void SetPasswordChar(QChar c);

 private:
  TzpCharFilter filter_ = cfNone;
};

// A combo box whose items carry a key text.
class TzpComboBox : public QComboBox {
  Q_OBJECT
 public:
  explicit TzpComboBox(QWidget* parent = nullptr);
  void AddItem(const QString& caption, const QString& key = {});
  QString SelectedKey() const;
  // Selects the item with that key; false (selection unchanged) when there is none.
  bool SetSelectedKey(const QString& key);
};

class TzpCheckBox : public QCheckBox {
  Q_OBJECT
 public:
  // The form loader's constructor.
  explicit TzpCheckBox(QWidget* parent) : QCheckBox(parent) {}
  explicit TzpCheckBox(const QString& caption = {}, QWidget* parent = nullptr) : QCheckBox(caption, parent) {}
};

class TzpRadioButton : public QRadioButton {
  Q_OBJECT
 public:
  // The form loader's constructor.
  explicit TzpRadioButton(QWidget* parent) : QRadioButton(parent) {}
  explicit TzpRadioButton(const QString& caption = {}, QWidget* parent = nullptr)
      : QRadioButton(caption, parent) {}
};

class TzpGroupBox : public QGroupBox {
  Q_OBJECT
 public:
  // The form loader's constructor.
  explicit TzpGroupBox(QWidget* parent) : QGroupBox(parent) {}
  explicit TzpGroupBox(const QString& caption = {}, QWidget* parent = nullptr) : QGroupBox(caption, parent) {}
};

class TzpLabel : public QLabel {
  Q_OBJECT
 public:
  // The form loader's constructor.
  explicit TzpLabel(QWidget* parent) : QLabel(parent) {}
  explicit TzpLabel(const QString& caption = {}, QWidget* parent = nullptr) : QLabel(caption, parent) {}
};

// Multi-line plain text with an optional maximum length in characters (0: none).
class TzpMemo : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit TzpMemo(QWidget* parent = nullptr);
  void SetMaxLength(int chars);
  int MaxLength() const { return maxLength_; }

 private:
  void Clip();
  int maxLength_ = 0;
};

class TzpUpDown : public QSpinBox {
  Q_OBJECT
 public:
  explicit TzpUpDown(QWidget* parent = nullptr) : QSpinBox(parent) {}
};

// A push button with a caption and an optional skin picture as its icon.
class TzpSkinButton : public QPushButton {
  Q_OBJECT
 public:
  explicit TzpSkinButton(QWidget* parent) : TzpSkinButton(QString(), parent) {}
  explicit TzpSkinButton(const QString& caption = {}, QWidget* parent = nullptr);
  void SetPictureName(const QString& name);
};

class TzpPopupMenu : public QMenu {
  Q_OBJECT
 public:
  explicit TzpPopupMenu(QWidget* parent = nullptr) : QMenu(parent) {}
  // Adds an item carrying an integer tag (the forms' Tag), checkable when asked.
  QAction* AddItem(const QString& caption, int tag = 0, bool checkable = false);
  // The item with that tag, or null.
  QAction* ItemByTag(int tag) const;
};
