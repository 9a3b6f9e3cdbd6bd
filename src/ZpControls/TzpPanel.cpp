/*
 * Paints a background from OnDraw or from a colour and a stretched picture. When dragsWindow_ is
 * set, left-button presses, moves and releases go to drag_ to move the window.
 */
#include "ZpControls/TzpPanel.h"

#include <QMouseEvent>
#include <QPainter>

#include "ZpControls/TzpResource.h"

TzpPanel::TzpPanel(QWidget* parent) : QFrame(parent) { setFrameShape(QFrame::NoFrame); }

void TzpPanel::SetColor(const QColor& colour) {
  colour_ = colour;
  update();
}

void TzpPanel::SetPictureName(const QString& name) {
  picture_ = name.isEmpty() ? QImage() : TzpResource::Instance().GetPicture(name);
  update();
}

void TzpPanel::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  if (OnDraw) {
    OnDraw(p);
  } else {
    if (colour_.isValid()) p.fillRect(rect(), colour_);
    if (!picture_.isNull()) p.drawImage(rect(), picture_);
  }
  // Ends this painter before QFrame paints its frame on top, since QFrame opens its own painter on
  // the same widget.
  p.end();
  QFrame::paintEvent(event);
}

void TzpPanel::mousePressEvent(QMouseEvent* event) {
  if (dragsWindow_ && event->button() == Qt::LeftButton) {
    drag_.Press(window(), event->globalPosition().toPoint());
    // Accepted so the press does not travel on to the parent.
    event->accept();
    return;
  }
  QFrame::mousePressEvent(event);
}

void TzpPanel::mouseMoveEvent(QMouseEvent* event) {
  if (!drag_.Move(event->globalPosition().toPoint())) QFrame::mouseMoveEvent(event);
}

void TzpPanel::mouseReleaseEvent(QMouseEvent* event) {
  drag_.Release();
  QFrame::mouseReleaseEvent(event);
}

void TzpPanel::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit DoubleClicked();
  QFrame::mouseDoubleClickEvent(event);
}
