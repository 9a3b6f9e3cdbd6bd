/*
 * Switches a read-only QLineEdit into editing on a mouse press and back on Enter, Escape or focus
 * loss; the "editing" property changes with it, and the style is unpolished and repolished so that
 * rules depending on that property apply again.
 */
#include "ZpControls/TzpClickEdit.h"

#include <QKeyEvent>
#include <QStyle>

TzpClickEdit::TzpClickEdit(QWidget* parent) : QLineEdit(parent) {
  setReadOnly(true);
  setCursor(Qt::IBeamCursor);
  setProperty("editing", false);
}

void TzpClickEdit::BeginEdit() {
  if (!isReadOnly()) return;
  before_ = text();
  setReadOnly(false);
  setProperty("editing", true);
  style()->unpolish(this);
  style()->polish(this);
  selectAll();
}

void TzpClickEdit::EndEdit(bool keep) {
  if (isReadOnly()) return;
  if (!keep) setText(before_);
  setReadOnly(true);
  setProperty("editing", false);
  style()->unpolish(this);
  style()->polish(this);
  deselect();
  setCursorPosition(0);
  // Compared with the text saved by BeginEdit, so an unchanged or cancelled edit emits nothing.
  if (keep && text() != before_) emit Changed(text());
}

void TzpClickEdit::mousePressEvent(QMouseEvent* event) {
  BeginEdit();
  QLineEdit::mousePressEvent(event);
}

void TzpClickEdit::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      EndEdit(true);
      return;
    case Qt::Key_Escape:
      EndEdit(false);
      return;
    default:
      QLineEdit::keyPressEvent(event);
  }
}

void TzpClickEdit::focusOutEvent(QFocusEvent* event) {
  EndEdit(true);
  QLineEdit::focusOutEvent(event);
}
