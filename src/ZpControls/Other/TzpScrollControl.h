#pragma once
// Custom-painted scrolling base of the head list, the message editor and list and the face list.
// A subclass gives a virtual content size and paints the whole visible area in content
// coordinates in PaintFullWindow: the painter is already offset by the scroll positions and
// draws into Qt's backing store, the off-screen buffer that reaches the screen in one piece.
// Scroll bars follow the content size, repainted only when that moves or resizes their slider; a
// line is ScrollStepLen pixels and the wheel scrolls by delta x step / 120. UI thread only.
#include <QAbstractScrollArea>
#include <QSize>

class QPainter;

class TzpScrollControl : public QAbstractScrollArea {
  Q_OBJECT

 public:
  static constexpr int kDefaultStepLen = 20;
  static constexpr int kWheelDeltaPerNotch = 120;

  explicit TzpScrollControl(QWidget* parent = nullptr);

  int ScrollStepLen() const { return stepLen_; }
  void SetScrollStepLen(int step);

  QSize ContentSize() const { return contentSize_; }
  // Sets the virtual content size and the scroll ranges from it. Repaints nothing itself (the
  // subclass repaints what changed, a scroll bar what changed of it), so it may be called while
  // painting; a scroll position pulled back by a smaller content repaints the viewport.
  void SetContentSize(const QSize& size);

  int ScrollX() const;
  int ScrollY() const;
  void ScrollTo(int x, int y);
  // The visible part of the content, in content coordinates.
  QRect VisibleRect() const;

 protected:
  // Paints the content; `visible` is the part to paint, in content coordinates.
  virtual void PaintFullWindow(QPainter& painter, const QRect& visible) = 0;

  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  void UpdateScrollRanges();

  int stepLen_ = kDefaultStepLen;
  QSize contentSize_;
};
