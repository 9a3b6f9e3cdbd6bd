/*
 * Adds to plain Qt widgets the few behaviours the forms set. TzpEdit swaps validators by filter
 * and upper-cases letters, and TzpComboBox stores a key as each item's data. TzpMemo clips its
 * text on every change, TzpSkinButton loads a skin picture from TzpResource as its icon, and
 * TzpPopupMenu stores tags as action data.
 */
#include "ZpControls/TzpStdControls.h"

#include <QRegularExpressionValidator>
#include <QStyle>

#include "ZpControls/TzpResource.h"

// ---- TzpEdit ----------------------------------------------------------------------------------

TzpEdit::TzpEdit(QWidget* parent) : QLineEdit(parent) {
  // textEdited fires only on user edits, not on setText, so upper-casing here does not call itself
  // again.
  connect(this, &QLineEdit::textEdited, this, [this](const QString& t) {
    if (filter_ == cfLetter && t != t.toUpper()) setText(t.toUpper());
  });
}

void TzpEdit::SetCharFilter(TzpCharFilter filter) {
  filter_ = filter;
  delete validator();
  switch (filter) {
    case cfInteger:
      setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
      break;
    case cfLetter:
      // The '?' lets the field be empty.
      setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[A-Za-z]?")), this));
      setMaxLength(1);
      break;
    case cfNone:
      setValidator(nullptr);
      break;
  }
}

void TzpEdit::SetPasswordChar(QChar c) {
  setEchoMode(c.isNull() ? QLineEdit::Normal : QLineEdit::Password);
  if (!c.isNull() && c != QChar('*'))  // the skin's style already masks with '*'
    setStyleSheet(QStringLiteral("TzpEdit { lineedit-password-character: %1; }").arg(c.unicode()));
}

// ---- TzpComboBox ------------------------------------------------------------------------------

TzpComboBox::TzpComboBox(QWidget* parent) : QComboBox(parent) {}

void TzpComboBox::AddItem(const QString& caption, const QString& key) { addItem(caption, key); }

// Empty when nothing is selected (index -1).
QString TzpComboBox::SelectedKey() const { return currentIndex() < 0 ? QString() : currentData().toString(); }

bool TzpComboBox::SetSelectedKey(const QString& key) {
  // With duplicate keys the first matching item wins.
  const int i = findData(key);
  if (i < 0) return false;
  setCurrentIndex(i);
  return true;
}

// ---- TzpMemo ----------------------------------------------------------------------------------

TzpMemo::TzpMemo(QWidget* parent) : QPlainTextEdit(parent) {
  connect(this, &QPlainTextEdit::textChanged, this, &TzpMemo::Clip);
}

void TzpMemo::SetMaxLength(int chars) {
  maxLength_ = qMax(0, chars);
  Clip();
}

// setPlainText below emits textChanged again and re-enters Clip, which then returns because the
// text now fits.
void TzpMemo::Clip() {
  if (maxLength_ <= 0) return;
  const QString text = toPlainText();
  if (text.size() <= maxLength_) return;
  QTextCursor cursor = textCursor();
  // The cursor is clamped to the new end: at position 12 with a limit of 10 it lands on 10.
  const int pos = qMin(cursor.position(), maxLength_);
  setPlainText(text.left(maxLength_));
  cursor = textCursor();
  cursor.setPosition(pos);
  setTextCursor(cursor);
}

// ---- TzpSkinButton ----------------------------------------------------------------------------

TzpSkinButton::TzpSkinButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {}

void TzpSkinButton::SetPictureName(const QString& name) {
  const QImage picture = name.isEmpty() ? QImage() : TzpResource::Instance().GetPicture(name);
  setIcon(picture.isNull() ? QIcon() : QIcon(QPixmap::fromImage(picture)));
  // A missing picture clears the icon but leaves the previous icon size.
  if (!picture.isNull()) setIconSize(picture.size());
}

// ---- TzpPopupMenu -----------------------------------------------------------------------------

QAction* TzpPopupMenu::AddItem(const QString& caption, int tag, bool checkable) {
  QAction* action = addAction(caption);
  action->setData(tag);
  action->setCheckable(checkable);
  return action;
}

QAction* TzpPopupMenu::ItemByTag(int tag) const {
  for (QAction* a : actions())
    if (!a->isSeparator() && a->data().toInt() == tag) return a;
  return nullptr;
}
