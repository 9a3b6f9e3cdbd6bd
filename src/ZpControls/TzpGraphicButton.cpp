/*
 * Draws a picture button from skin pictures looked up by name and type in TzpResource; the grey
 * picture loads on the first disabled paint. Mouse events set hovered_ and pressed_, which pick
 * the picture. paintEvent places that picture by alignment, then draws the caption, an optional
 * transparent frame and a drop-down arrow, shifting them by the pressed offset while the button is
 * held.
 */
#include "ZpControls/TzpGraphicButton.h"

#include <qdrawutil.h>
#include <QMouseEvent>
#include <QPainter>

#include "ZpControls/TzpResource.h"

TzpGraphicButton::TzpGraphicButton(QWidget* parent) : QAbstractButton(parent) {}

QImage TzpGraphicButton::Load(const QString& name) const {
  if (name.isEmpty()) return {};
  return TzpResource::Instance().GetPicture(name, bitmapType_);
}

void TzpGraphicButton::SetBitmapName(const QString& name) {
  bitmapName_ = name;
  normal_ = Load(name);
  // The grey picture belongs to the old name, so it is dropped and CurrentPicture reloads it when
  // next needed.
  grey_ = QImage();
  greyLoaded_ = false;
  update();
}

void TzpGraphicButton::SetPressedBitmapName(const QString& name) {
  if (name.isEmpty() || name == pressedName_) return;
  pressedName_ = name;
  pressedPic_ = Load(name);
  update();
}

void TzpGraphicButton::SetHoveredBitmapName(const QString& name) {
  if (name.isEmpty() || name == hoveredName_) return;
  hoveredName_ = name;
  hoveredPic_ = Load(name);
  update();
}

void TzpGraphicButton::SetBitmapType(const QString& type) {
  if (type.isEmpty() || type == bitmapType_) return;
  bitmapType_ = type;
  // All three pictures are looked up again under the new type; an empty name gives a null image
  // through Load.
  normal_ = Load(bitmapName_);
  pressedPic_ = Load(pressedName_);
  hoveredPic_ = Load(hoveredName_);
  update();
}

void TzpGraphicButton::SetBitmapAlign(TzpBitmapAlign align) {
  align_ = align;
  update();
}

void TzpGraphicButton::SetPressedStyle(TzpPressedStyle style) {
  if (style == pressedLeftRight)
    pressedOffset_ = QPoint(1, 1);
  else if (style == ressedTopBottom)
    pressedOffset_ = QPoint(0, 2);
  else
    return;
  pressedStyle_ = style;
  update();
}

void TzpGraphicButton::SetCaption(const QString& caption) {
  setText(caption);
  update();
}

void TzpGraphicButton::SetTransparent(bool transparent) {
  transparent_ = transparent;
  // The frame pictures load once, on the first switch to transparent.
  if (transparent && frameHover_.isNull() && framePress_.isNull()) {
    TzpResource& skin = TzpResource::Instance();
    frameHover_ = QPixmap::fromImage(skin.GetPicture(QStringLiteral("BUTTON.TRAN.HOVER")));
    framePress_ = QPixmap::fromImage(skin.GetPicture(QStringLiteral("BUTTON.TRAN.PRESS")));
  }
  update();
}

void TzpGraphicButton::SetShowArrow(bool show) {
  showArrow_ = show;
  if (show && arrow_.isNull())
    arrow_ = TzpResource::Instance().GetPicture(QStringLiteral("BUTTON.ARROW.DOWN"));
  update();
}

QSize TzpGraphicButton::sizeHint() const {
  QSize s = normal_.isNull() ? QSize(24, 24) : normal_.size();
  if (showArrow_ && !arrow_.isNull()) s.rwidth() += kArrowSpace;
  return s;
}

void TzpGraphicButton::enterEvent(QEnterEvent* event) {
  if (isEnabled()) {
    hovered_ = true;
    update();
  }
  QAbstractButton::enterEvent(event);
}

void TzpGraphicButton::leaveEvent(QEvent* event) {
  if (isEnabled()) {
    hovered_ = false;
    // Leaving also cancels the pressed look, so a press dragged out of the button no longer draws
    // as down.
    pressed_ = false;
    update();
  }
  QAbstractButton::leaveEvent(event);
}

void TzpGraphicButton::mousePressEvent(QMouseEvent* event) {
  pressed_ = true;
  update();
  QAbstractButton::mousePressEvent(event);
}

void TzpGraphicButton::mouseReleaseEvent(QMouseEvent* event) {
  pressed_ = false;
  update();
  QAbstractButton::mouseReleaseEvent(event);
}

void TzpGraphicButton::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange) update();
  QAbstractButton::changeEvent(event);
}

const QImage& TzpGraphicButton::CurrentPicture() {
  if (!isEnabled()) {
    if (!greyLoaded_) {
      // Requested under type PNG with the third argument true, whatever bitmapType_ is;
      // greyLoaded_ limits this to one lookup until SetBitmapName clears it.
      grey_ = bitmapName_.isEmpty()
                  ? QImage()
                  : TzpResource::Instance().GetPicture(bitmapName_, QStringLiteral("PNG"), true);
      greyLoaded_ = true;
    }
    return grey_;
  }
  // Pressed takes precedence over hovered, and a missing pressed or hovered picture falls back to
  // the normal one.
  if (pressed_ && !pressedPic_.isNull()) return pressedPic_;
  if (hovered_ && !hoveredPic_.isNull()) return hoveredPic_;
  return normal_;
}

void TzpGraphicButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect r = rect();
  const int w = r.width();
  const int h = r.height();
  QRect pic = r;
  QRect text = r;
  if (showArrow_ && !arrow_.isNull()) {
    pic.setRight(pic.right() - kArrowSpace);
    text.setRight(text.right() - kArrowSpace);
  }
  const bool enabled = isEnabled();
  const bool down = pressed_ && enabled;
  const QImage& picture = CurrentPicture();
  const QString caption = this->text();
  const bool hasCaption = !caption.isEmpty();

  if (!picture.isNull()) {
    const int pw = picture.width();
    const int ph = picture.height();
    switch (align_) {
      case bmpAlignHoriz:
        if (hasCaption) {
          // With a caption the picture sits kPictureMargin from the left and the text starts one
          // margin after it; without one the picture is centred.
          pic.setLeft(kPictureMargin);
          text.setLeft(kPictureMargin + pw + kPictureMargin);
        } else {
          pic.setLeft(pic.left() + (pic.width() - pw) / 2);
        }
        pic.setTop(pic.top() + (pic.height() - ph) / 2);
        break;
      case bmpAlignVert:
        pic.setLeft(pic.left() + (pic.width() - pw) / 2);
        if (hasCaption) {
          pic.setTop(kPictureMargin);
          text.setTop(text.top() + ph);
        } else {
          pic.setTop(pic.top() + (pic.height() - ph) / 2);
        }
        break;
      case bmpAlignHorizRight:
        if (hasCaption) {
          text.setLeft(kPictureMargin);
          text.setRight(text.right() - pw - kPictureMargin);
          pic.setLeft(w - pw - kPictureMargin);
          pic.setTop(pic.top() + (pic.height() - ph) / 2);
        } else {
          pic.setLeft(pic.left() + (pic.width() - pw) / 2);
        }
        break;
      case bmpAlignOverlap:
        break;
    }
    // The cases only move pic's top-left, and bmpAlignOverlap leaves it at the corner; setSize
    // then makes pic exactly the picture's size.
    pic.setSize(QSize(pw, ph));
    if (down) pic.translate(pressedOffset_);
  }

  if (!picture.isNull()) {
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // A picture smaller than the button in both directions, or any picture while disabled, is
    // drawn at its own size at pic; otherwise it is stretched over the whole button, ignoring
    // alignment and the pressed offset.
    if (!enabled || (picture.width() < w && picture.height() < h))
      p.drawImage(pic.topLeft(), picture);
    else
      p.drawImage(QRect(0, 0, w, h), picture);
  }

  // The caption goes over the picture, which matters only for bmpAlignOverlap.
  if (hasCaption) {
    const int flags = Qt::TextWordWrap | Qt::AlignHCenter;
    // The caption is measured with word wrap inside the text rect, and the measured block is
    // centred there.
    const QRect measured = fontMetrics().boundingRect(text, flags, caption);
    QRect block(text.left() + (text.width() - measured.width()) / 2,
                text.top() + (text.height() - measured.height()) / 2, measured.width(), measured.height());
    if (down) block.translate(pressedOffset_);
    p.setPen(palette().color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    p.drawText(block, flags, caption);
  }

  if (transparent_ && enabled) {
    const QPixmap* frame = nullptr;
    // The press frame shows only when a pressed picture is set; otherwise a held button keeps the
    // hover frame while hovered.
    if (pressed_ && !pressedPic_.isNull())
      frame = &framePress_;
    else if (hovered_)
      frame = &frameHover_;
    if (frame && !frame->isNull()) {
      const QMargins edges(kFrameEdge, kFrameEdge, kFrameEdge, kFrameEdge);
      // kFrameEdge pixels of each side of the frame picture are kept, and its middle is stretched
      // over the button.
      qDrawBorderPixmap(&p, r, edges, *frame);
    }
  }

  if (showArrow_ && !arrow_.isNull()) {
    // The arrow is centred horizontally in the kArrowSpace strip at the right and vertically in
    // the button.
    QPoint at(w - kArrowSpace - (kArrowSpace - arrow_.width()) / 2, (h - arrow_.height()) / 2);
    if (down) at += pressedOffset_;
    p.drawImage(at, arrow_);
  }
}
