/*
 * Shows faces as a scrolling grid of pictures, tracks a hovered face (from the mouse) and a
 * current face (from the keyboard), and reports a chosen face's name through OnItemSelected. Add
 * and Clear keep items_ and cellIds_ the same length. UpdateContentSize then sets the scrollable
 * height from Columns(), which depends on the viewport width, so resizing reruns it. Mouse input
 * runs through HoverAt, FindItemAt and SetHovered, which lays a QLabel playing the face's GIF over
 * the hovered cell. Keys run through MoveByKey and SetCurrent, which scrolls to the cell and
 * notifies accessibility while the grid has focus.
 */
#include "ZpControls/ZpIM/TzpFaceList.h"

#include <QBuffer>
#include <QKeyEvent>
#include <QLabel>
#include <QMovie>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

#include "ZpControls/TzpResource.h"
#include "ZpControls/ZpIM/TzpFaceListAccessible.h"

namespace {

const QString kBackground = QStringLiteral("FACELIST.BG");
const QString kSelectedBackground = QStringLiteral("FACELIST.BG.SELECTED");

// Resource names for face "7": the still picture is "FACE.7.FIXED" and the animation is "FACE.7".
QString StillName(const QString& face) { return QStringLiteral("FACE.") + face + QStringLiteral(".FIXED"); }
QString AnimationName(const QString& face) { return QStringLiteral("FACE.") + face; }

}  // namespace

// The accessibility factory is installed before anything else can ask for an interface. One scroll
// step is one row of cells. Content size is set last, after the frame and scroll bar settings that
// affect the viewport width.
TzpFaceList::TzpFaceList(QWidget* parent) : TzpScrollControl(parent) {
  InstallFaceListAccessible();
  SetScrollStepLen(kCellSize);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setMouseTracking(true);
  TzpResource& skin = TzpResource::Instance();
  background_ = skin.GetPicture(kBackground);
  selectedBackground_ = skin.GetPicture(kSelectedBackground);
  UpdateContentSize();
}

// The face interfaces keep a pointer to this grid, so they are invalidated before it goes.
TzpFaceList::~TzpFaceList() { ForgetCells(); }

// Accepts only one to three decimal digits with no leading zero, so "07" and "1a" fail. "114"
// gives 114 < 115 and is accepted, while "115" is rejected. The length limit keeps value at most
// 999, so it cannot overflow.
bool TzpFaceList::IsFaceName(const QString& name) {
  if (name.isEmpty() || name.size() > 3) return false;
  if (name.size() > 1 && name[0] == u'0') return false;
  int value = 0;
  for (QChar c : name) {
    if (c < u'0' || c > u'9') return false;
    value = value * 10 + (c.unicode() - u'0');
  }
  return value < kFaceCount;
}

bool TzpFaceList::Add(const QString& name) {
  if (!IsFaceName(name)) return false;
  items_.push_back({name, TzpResource::Instance().GetPicture(StillName(name), QStringLiteral("BMP"))});
  // A 0 id means no accessible interface has been made for the new face yet.
  cellIds_.push_back(0);
  UpdateContentSize();
  viewport()->update();
  // A model reset makes assistive tools re-read childCount and the children.
  if (QAccessible::isActive()) {
    QAccessibleTableModelChangeEvent reset(this, QAccessibleTableModelChangeEvent::ModelReset);
    QAccessible::updateAccessibility(&reset);
  }
  return true;
}

// Cells are forgotten while items_ still matches cellIds_. The generation bump drops accessible
// choices queued before the clear. The animation goes with the hovered face. Passing false for
// repaint lets the caller add faces before a single repaint.
void TzpFaceList::Clear(bool repaint) {
  ForgetCells();
  ++generation_;
  items_.clear();
  hovered_ = -1;
  current_ = -1;
  StopAnimation();
  UpdateContentSize();
  if (QAccessible::isActive()) {
    QAccessibleTableModelChangeEvent reset(this, QAccessibleTableModelChangeEvent::ModelReset);
    QAccessible::updateAccessibility(&reset);
  }
  if (repaint) viewport()->update();
}

QString TzpFaceList::FaceAt(int index) const {
  return index >= 0 && index < Count() ? items_[size_t(index)].name : QString();
}

// For example, a width of 100 gives 3 columns, and a width of 20 still gives 1.
int TzpFaceList::Columns() const { return std::max(1, viewport()->width() / kCellSize); }

QRect TzpFaceList::CellRect(int index) const {
  const int columns = Columns();
  // With 3 columns, index 7 is column 1, row 2, at (31, 62).
  return QRect((index % columns) * kCellSize, (index / columns) * kCellSize, kCellSize, kCellSize);
}

int TzpFaceList::FindItemAt(int x, int y) const {
  if (x < 0 || y < 0) return -1;
  const int columns = Columns();
  const int column = x / kCellSize;
  // Points in the strip right of the last column hit no face: at width 100, x = 95 gives column 3
  // >= 3, so the result is -1.
  if (column >= columns) return -1;
  const int index = (y / kCellSize) * columns + column;
  return index < Count() ? index : -1;
}

// Any index outside -1..Count()-1 is ignored. The old and new cells are both repainted so the
// highlight moves.
void TzpFaceList::SetCurrent(int index) {
  if (index < -1 || index >= Count()) return;
  if (index == current_) return;
  const int old = current_;
  current_ = index;
  RepaintCell(old);
  RepaintCell(current_);
  if (current_ < 0) return;
  // As little scrolling as shows the whole cell.
  const QRect cell = CellRect(current_);
  const QRect shown = VisibleRect();
  // A cell above the view is brought to the top edge, and one below to the bottom edge. For
  // example, a cell bottom of 92 in a view 60 tall scrolls to 33.
  if (cell.top() < shown.top())
    ScrollTo(0, cell.top());
  else if (cell.bottom() > shown.bottom())
    ScrollTo(0, cell.bottom() + 1 - shown.height());
  // Selection and focus events are sent only while focused; focusInEvent sends its own Focus
  // event.
  if (hasFocus()) {
    NotifyCell(current_, QAccessible::Selection);
    NotifyCell(current_, QAccessible::Focus);
  }
}

void TzpFaceList::ChooseItem(int index) {
  if (index < 0 || index >= Count()) return;
  // The name is copied before the handler runs, so it stays valid even if the handler clears the
  // faces.
  const QString name = items_[size_t(index)].name;
  if (OnItemSelected) OnItemSelected(name);
}

void TzpFaceList::UpdateContentSize() {
  const int columns = Columns();
  // Rows are rounded up: 115 faces in 3 columns make 39 rows and a height of 1210. The extra pixel
  // leaves room for the last row's background picture, which is kCellPicture (32) tall.
  const int rows = (Count() + columns - 1) / columns;
  SetContentSize(QSize(viewport()->width(), rows * kCellSize + 1));
}

void TzpFaceList::RepaintCell(int index) {
  if (index < 0 || index >= Count()) return;
  const QRect cell = CellRect(index);
  // Converts content coordinates to viewport ones and covers the full 32-pixel picture, including
  // the pixel that overlaps the next cell.
  viewport()->update(QRect(cell.x() - ScrollX(), cell.y() - ScrollY(), kCellPicture, kCellPicture));
}

void TzpFaceList::PaintFullWindow(QPainter& p, const QRect& visible) {
  const int columns = Columns();
  const int count = Count();
  // Empty cells after the faces: as many as the viewport holds, or those completing the last row.
  const int shownCells = viewport()->height() * columns / kCellSize;
  // With a viewport 100 tall and 3 columns, shownCells = 300 / 31 = 9. Four faces then get 5 empty
  // cells, while ten faces get (3 - 1) % 3 = 2.
  const int filler = count < shownCells ? shownCells - count : (columns - count % columns) % columns;
  const int cells = count + filler;
  // Starts one row early so the row above, whose picture overlaps this one by a pixel, is redrawn
  // too.
  const int firstRow = std::max(0, visible.top() / kCellSize - 1);
  const int lastRow = visible.bottom() / kCellSize;
  // The hovered face wins the highlight; otherwise the current face is highlighted, but only while
  // the grid has focus.
  const int highlighted = hovered_ >= 0 ? hovered_ : (hasFocus() ? current_ : -1);
  // The strip right of the last column.
  p.fillRect(visible, kEmptyArea);
  for (int i = firstRow * columns; i < cells && i < (lastRow + 1) * columns; ++i) {
    const QPoint at = CellRect(i).topLeft();
    p.drawImage(QRect(at, QSize(kCellPicture, kCellPicture)), background_);
    // The highlighted face is skipped here and drawn after the loop, so its selected background
    // lies over the neighbours' overlapping pixels.
    if (i < count && i != highlighted)
      p.drawImage(QRect(at + QPoint(kFaceInset, kFaceInset), QSize(kFaceSize, kFaceSize)),
                  items_[size_t(i)].still);
  }
  if (highlighted >= 0) {
    const QPoint at = CellRect(highlighted).topLeft();
    p.drawImage(QRect(at, QSize(kCellPicture, kCellPicture)), selectedBackground_);
    // The animation covers the hovered face; the current one keeps its still picture.
    if (highlighted != hovered_ || !animation_)
      p.drawImage(QRect(at + QPoint(kFaceInset, kFaceInset), QSize(kFaceSize, kFaceSize)),
                  items_[size_t(highlighted)].still);
  }
}

// Remembers the point so scrollContentsBy can re-hover after a scroll. A point outside the
// viewport hovers nothing.
void TzpFaceList::HoverAt(const QPoint& viewportPos) {
  lastMouse_ = viewportPos;
  mouseInside_ = true;
  const bool inside = viewport()->rect().contains(viewportPos);
  SetHovered(inside ? FindItemAt(viewportPos.x() + ScrollX(), viewportPos.y() + ScrollY()) : -1);
}

void TzpFaceList::SetHovered(int index) {
  // Same face again: only the label is moved, since a scroll may have shifted the cell.
  if (index == hovered_) {
    if (animation_ && hovered_ >= 0) {
      const QRect cell = CellRect(hovered_);
      animation_->move(cell.x() - ScrollX() + kFaceInset, cell.y() - ScrollY() + kFaceInset);
    }
    return;
  }
  const int old = hovered_;
  hovered_ = index;
  RepaintCell(old);
  if (hovered_ < 0) {
    StopAnimation();
    viewport()->update();
    return;
  }
  if (!animation_) {
    animation_ = new QLabel(viewport());
    animation_->setAttribute(Qt::WA_TransparentForMouseEvents);
    animation_->setFixedSize(kFaceSize, kFaceSize);
    animation_->setScaledContents(true);
  }
  // The buffer is a child of the label and the movie a child of the buffer, so deleting the label
  // takes both with it.
  if (QMovie* old = animation_->movie()) old->deleteLater();
  auto* buffer = new QBuffer(animation_);
  buffer->setData(
      TzpResource::Instance().GetStream(AnimationName(items_[size_t(hovered_)].name), QStringLiteral("GIF")));
  auto* movie = new QMovie(buffer, "GIF", buffer);
  animation_->setMovie(movie);
  movie->start();
  const QRect cell = CellRect(hovered_);
  animation_->move(cell.x() - ScrollX() + kFaceInset, cell.y() - ScrollY() + kFaceInset);
  animation_->show();
  // Repaints the cell so its still picture is left out under the animation.
  RepaintCell(hovered_);
}

void TzpFaceList::StopAnimation() {
  delete animation_;
  animation_ = nullptr;
}

// Repaints the whole viewport because the old hovered index is already lost when update runs.
void TzpFaceList::ForgetMouse() {
  mouseInside_ = false;
  hovered_ = -1;
  StopAnimation();
  viewport()->update();
}

void TzpFaceList::mouseMoveEvent(QMouseEvent* event) { HoverAt(event->position().toPoint()); }

void TzpFaceList::mousePressEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  // Hover is refreshed first, so the state matches the press point even without an earlier move.
  // Only the left button makes a face current and chooses it.
  HoverAt(at);
  if (event->button() != Qt::LeftButton) return;
  const int index = FindItemAt(at.x() + ScrollX(), at.y() + ScrollY());
  if (index < 0) return;
  SetCurrent(index);
  ChooseItem(index);
}

bool TzpFaceList::viewportEvent(QEvent* event) {
  // Leave arrives at the viewport, not at the scroll area itself.
  if (event->type() == QEvent::Leave) ForgetMouse();
  return TzpScrollControl::viewportEvent(event);
}

// Returns false only for an empty grid or a key it does not handle, so the base class can scroll
// instead. With no current face, the first key makes face 0 current.
bool TzpFaceList::MoveByKey(int key) {
  if (Count() == 0) return false;
  const int columns = Columns();
  const int pageRows = std::max(1, viewport()->height() / kCellSize);
  const int last = Count() - 1;
  int target = current_;
  if (current_ < 0) {
    target = 0;
  } else {
    switch (key) {
      case Qt::Key_Left:
        target = std::max(0, current_ - 1);
        break;
      case Qt::Key_Right:
        target = std::min(last, current_ + 1);
        break;
      case Qt::Key_Up:
        if (current_ >= columns) target = current_ - columns;
        break;
      case Qt::Key_Down:
        if (current_ + columns <= last) target = current_ + columns;
        break;
      case Qt::Key_PageUp:
        // This keeps the column: with 3 columns, current 5 and a page of 3 rows, the result is
        // max(2, -4) = 2.
        target = std::max(current_ % columns, current_ - pageRows * columns);
        break;
      case Qt::Key_PageDown: {
        target = current_;
        while (target + columns <= last && target - current_ < pageRows * columns) target += columns;
        break;
      }
      case Qt::Key_Home:
        target = 0;
        break;
      case Qt::Key_End:
        target = last;
        break;
      default:
        return false;
    }
  }
  SetCurrent(target);
  return true;
}

void TzpFaceList::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      // With no current face, Enter and Space fall through to the base class.
      if (current_ >= 0) {
        ChooseItem(current_);
        return;
      }
      break;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
      // Only plain or keypad keys move the current face; combinations with modifiers go to the
      // base class.
      if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        if (MoveByKey(event->key())) return;
      }
      break;
    default:
      break;
  }
  TzpScrollControl::keyPressEvent(event);
}

void TzpFaceList::focusInEvent(QFocusEvent* event) {
  TzpScrollControl::focusInEvent(event);
  // The first focus makes face 0 current. The repaint is needed because the current face is
  // highlighted only while focused.
  if (current_ < 0 && Count() > 0) SetCurrent(0);
  RepaintCell(current_);
  NotifyCell(current_, QAccessible::Focus);
}

void TzpFaceList::focusOutEvent(QFocusEvent* event) {
  TzpScrollControl::focusOutEvent(event);
  RepaintCell(current_);
}

void TzpFaceList::resizeEvent(QResizeEvent* event) {
  TzpScrollControl::resizeEvent(event);
  // A new width can change Columns(), so the content height is recomputed and the whole grid
  // redrawn.
  UpdateContentSize();
  viewport()->update();
}

// A hidden grid gets no leave event; the next showing starts without a hovered face.
void TzpFaceList::hideEvent(QHideEvent* event) {
  TzpScrollControl::hideEvent(event);
  ForgetMouse();
}

// After any scroll (wheel, bar, keyboard) the highlight follows the cursor.
void TzpFaceList::scrollContentsBy(int dx, int dy) {
  TzpScrollControl::scrollContentsBy(dx, dy);
  // lastMouse_ is in viewport coordinates, so after scrolling the same point lies over a different
  // face.
  if (mouseInside_) HoverAt(lastMouse_);
}
