#pragma once
// A line that reads like a label until clicked, then edits in place: Enter or leaving it keeps
// the text (Changed fires when it differs), Escape restores it. Shows EmptyText in grey while
// empty, as the main window's "编辑个性签名". UI thread only.
#include <QLineEdit>

class TzpClickEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit TzpClickEdit(QWidget* parent = nullptr);

  void SetEmptyText(const QString& text) { setPlaceholderText(text); }
  QString EmptyText() const { return placeholderText(); }
  bool Editing() const { return !isReadOnly(); }

 signals:
  void Changed(const QString& text);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void BeginEdit();
  void EndEdit(bool keep);

  QString before_;
};
