/*
 * Draws a push button as an underlined link: the full caption is kept in caption_, while the shown
 * text is escaped and elided to the width. A style sheet keyed on the keyFocus property draws a
 * dotted frame, and the focus handlers set that property only for keyboard focus.
 */
#include "ZpControls/TzpLinkButton.h"

#include <QFocusEvent>
#include <QResizeEvent>
#include <QStyle>

namespace {

const QColor kLinkColour(33, 93, 189);
constexpr int kBorder = 1;  // the focus frame's width, kept transparent without focus

// Doubles each '&' so the button shows it as itself and takes no accelerator: "R&D" becomes
// "R&&D".
QString Escaped(const QString& caption) {
  QString s = caption;
  return s.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

}  // namespace

TzpLinkButton::TzpLinkButton(const QString& caption, QWidget* parent) : QPushButton(parent) {
  setFlat(true);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  QFont f = font();
  f.setUnderline(true);
  setFont(f);
  // The unfocused border is as wide as the dotted one but transparent, so gaining focus does not
  // shift the text.
  setStyleSheet(QStringLiteral("TzpLinkButton { border: %2px solid transparent; background: transparent; "
                               "padding: 0px; text-align: left; color: %1; }"
                               "TzpLinkButton[keyFocus=\"true\"] { border: %2px dotted %1; }")
                    .arg(kLinkColour.name())
                    .arg(kBorder));
  SetCaption(caption);
}

void TzpLinkButton::SetCaption(const QString& caption) {
  caption_ = caption;
  setAccessibleName(caption);
  setText(Escaped(caption));
  // Sizes the button to the full caption first; Elide then shortens the text only if the width it
  // ends up with is smaller.
  adjustSize();
  Elide();
}

QSize TzpLinkButton::sizeHint() const {
  const QFontMetrics fm = fontMetrics();
  return QSize(fm.horizontalAdvance(caption_) + 2 * kBorder, fm.height() + 2 * kBorder);
}

void TzpLinkButton::resizeEvent(QResizeEvent* event) {
  QPushButton::resizeEvent(event);
  Elide();
}

void TzpLinkButton::Elide() {
  const int room = width() - 2 * kBorder;
  QString shown = caption_;
  if (fontMetrics().horizontalAdvance(caption_) > room)
    shown = fontMetrics().elidedText(caption_, Qt::ElideRight, qMax(room, 0));
  // The tool tip is empty unless the caption was actually cut.
  setToolTip(shown == caption_ ? QString() : caption_);
  const QString escaped = Escaped(shown);
  if (text() != escaped) setText(escaped);
}

void TzpLinkButton::focusInEvent(QFocusEvent* event) {
  QPushButton::focusInEvent(event);
  const Qt::FocusReason r = event->reason();
  ShowFocusFrame(r == Qt::TabFocusReason || r == Qt::BacktabFocusReason || r == Qt::ShortcutFocusReason);
}

void TzpLinkButton::focusOutEvent(QFocusEvent* event) {
  QPushButton::focusOutEvent(event);
  ShowFocusFrame(false);
}

void TzpLinkButton::ShowFocusFrame(bool show) {
  // Returns early when unchanged, so repeated focus events do not repolish.
  if (property("keyFocus").toBool() == show) return;
  setProperty("keyFocus", show);
  // Style sheets read dynamic properties at polish time.
  style()->unpolish(this);
  style()->polish(this);
  update();
}
