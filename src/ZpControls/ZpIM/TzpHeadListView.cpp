// TzpHeadList: layout of the rows, painting of the visible ones and the mouse.
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "ZpControls/ZpIM/TzpHeadList.h"

// Rebuilds rows_ as a flat, top-ordered list of shown rows, each preceded by kRowGap, with one
// more gap after the last row. rowIndexValid_ is cleared so that RowIndex rebuilds its map.
void TzpHeadList::EnsureLayout() {
  if (!layoutDirty_) return;
  layoutDirty_ = false;
  rowIndexValid_ = false;
  rows_.clear();
  int y = 0;
  for (auto& g : groups_) LayoutGroup(g.get(), y);
  // With groups shown, one expanded group holding two items of height h gives a group row at gap,
  // items at 2gap+G and 3gap+G+h, and a content height of 4gap+G+2h.
  contentHeight_ = y + kRowGap;
  SetContentSize(QSize(0, contentHeight_));
}

void TzpHeadList::LayoutGroup(TzpHeadGroup* group, int& y) {
  // A group's header is a row only when groups are shown.
  if (showGroup_) {
    y += kRowGap;
    rows_.push_back(Row{y, kGroupHeight, group});
    y += kGroupHeight;
  }
  // A collapsed group contributes nothing beyond its header; its items come before its subgroups.
  if (!group->Expanded()) return;
  const int h = RowHeight();
  for (auto& item : group->items_) {
    y += kRowGap;
    rows_.push_back(Row{y, h, item.get()});
    y += h;
  }
  for (auto& sub : group->groups_) LayoutGroup(sub.get(), y);
}

// Returns the cached group heights, so this does not force a layout.
int TzpHeadList::ContentHeight() { return TotalHeight(); }

int TzpHeadList::GroupHeight(TzpHeadGroup* group) {
  // The same arithmetic as LayoutGroup, cached per group until heightKnown_ is cleared. For
  // example, an expanded group with three items gives gap+G+3(gap+h) plus its subgroups.
  if (group->heightKnown_) return group->rowsHeight_;
  int h = showGroup_ ? kRowGap + kGroupHeight : 0;
  if (group->Expanded()) {
    h += int(group->items_.size()) * (kRowGap + RowHeight());
    for (auto& sub : group->groups_) h += GroupHeight(sub.get());
  }
  group->rowsHeight_ = h;
  group->heightKnown_ = true;
  return h;
}

int TzpHeadList::TotalHeight() {
  // The leading kRowGap stands for the trailing gap, so this equals contentHeight_ after layout.
  int h = kRowGap;
  for (auto& g : groups_) h += GroupHeight(g.get());
  return h;
}

TzpBaseHeadItem* TzpHeadList::FindItemAt(int y) {
  EnsureLayout();
  // The first row whose bottom lies below y; its gap above counts as part of it.
  auto it = std::upper_bound(rows_.begin(), rows_.end(), y,
                             [](int v, const Row& r) { return v < r.top + r.height; });
  // y is in content coordinates. The row found includes the gap above it; a y past the last row or
  // above the first gap, such as -1, gives nullptr.
  if (it == rows_.end() || y < it->top - kRowGap) return nullptr;
  return it->node;
}

int TzpHeadList::RowTop(const TzpBaseHeadItem* node) {
  const int i = RowIndex(node);
  // Returns -1 for a node that is not a shown row.
  return i < 0 ? -1 : rows_[size_t(i)].top;
}

int TzpHeadList::RowCount() {
  EnsureLayout();
  return int(rows_.size());
}

TzpBaseHeadItem* TzpHeadList::RowAt(int index) {
  EnsureLayout();
  // Returns nullptr for an out-of-range index.
  return index >= 0 && index < int(rows_.size()) ? rows_[size_t(index)].node : nullptr;
}

int TzpHeadList::RowIndex(const TzpBaseHeadItem* node) {
  EnsureLayout();
  if (!node) return -1;
  // The node-to-index map is rebuilt lazily after each layout, so the first lookup after a change
  // costs one pass over rows_ and later lookups are hashed.
  if (!rowIndexValid_) {
    rowIndex_.clear();
    rowIndex_.reserve(rows_.size());
    for (size_t i = 0; i < rows_.size(); ++i) rowIndex_.emplace(rows_[i].node, int(i));
    rowIndexValid_ = true;
  }
  auto it = rowIndex_.find(node);
  return it == rowIndex_.end() ? -1 : it->second;
}

QRect TzpHeadList::RowRect(const TzpBaseHeadItem* node) {
  const int i = RowIndex(node);
  if (i < 0) return QRect();
  const Row& r = rows_[size_t(i)];
  // The result is in viewport coordinates and spans the full width; it is empty for a node that is
  // not shown.
  return QRect(0, r.top - ScrollY(), viewport()->width(), r.height);
}

void TzpHeadList::ScrollToRow(const TzpBaseHeadItem* node) {
  const int i = RowIndex(node);
  if (i < 0) return;
  // The gap above a row belongs to it, and the last one below the last row.
  const Row& r = rows_[size_t(i)];
  const int top = r.top - kRowGap;
  // Each row includes the gap above it, and the last row also includes the trailing gap, so
  // scrolling to it reaches the end of the content.
  const int bottom = size_t(i) + 1 == rows_.size() ? contentHeight_ : r.top + r.height;
  const int page = viewport()->height();
  int y = ScrollY();
  // Scrolls as little as possible. For example, with a page of 300 at scroll 0, a row at top 320
  // and height 40 needs y 60.
  if (bottom > y + page) y = bottom - page;
  // When the row is taller than the page, this test runs second, so the row's top wins.
  if (top < y) y = top;
  if (y != ScrollY()) ScrollTo(ScrollX(), y);
}

TzpBaseHeadItem* TzpHeadList::NodeAt(const QPoint& viewportPos) {
  // Converts a viewport position to content coordinates before the lookup.
  return FindItemAt(viewportPos.y() + ScrollY());
}

// ---- painting ---------------------------------------------------------------------------------

// As LayoutGroup lays them out: a row meets the area when it ends below its top and starts at or
// above its bottom. Groups wholly above or below it are stepped over by their heights, items by
// their fixed pitch.
std::vector<TzpHeadList::Row> TzpHeadList::RowsWithin(const QRect& area) {
  std::vector<Row> rows;
  int y = 0;
  for (auto& g : groups_) {
    // Steps over whole groups by their cached heights without laying them out, and stops at the
    // first group that starts below the area.
    if (y > area.bottom()) break;
    const int h = GroupHeight(g.get());
    if (y + h > area.top()) CollectRows(g.get(), y, area, rows);
    y += h;
  }
  return rows;
}

void TzpHeadList::CollectRows(TzpHeadGroup* group, int y, const QRect& area, std::vector<Row>& out) {
  if (showGroup_) {
    y += kRowGap;
    // A row is kept when its bottom is below the area's top and its top is not below the area's
    // bottom.
    if (y + kGroupHeight > area.top() && y <= area.bottom()) out.push_back(Row{y, kGroupHeight, group});
    y += kGroupHeight;
  }
  if (!group->Expanded()) return;
  const int h = RowHeight();
  const int pitch = kRowGap + h;
  const int count = int(group->items_.size());
  // Item i takes [y + i * pitch, y + (i + 1) * pitch), its gap first.
  for (int i = std::max(0, (area.top() - y) / pitch); i < count; ++i) {
    const int top = y + i * pitch + kRowGap;
    // The items are ordered by top, so the first item below the area ends the whole group.
    if (top > area.bottom()) return;
    out.push_back(Row{top, h, group->items_[size_t(i)].get()});
  }
  // Subgroups follow all of the group's items, as in LayoutGroup.
  y += count * pitch;
  for (auto& sub : group->groups_) {
    if (y > area.bottom()) return;
    const int sh = GroupHeight(sub.get());
    if (y + sh > area.top()) CollectRows(sub.get(), y, area, out);
    y += sh;
  }
}

bool TzpHeadList::WasShown(const TzpBaseHeadItem* node) const {
  // A linear search over shownRows_.
  return std::any_of(shownRows_.begin(), shownRows_.end(), [node](const Row& r) { return r.node == node; });
}

void TzpHeadList::PaintFullWindow(QPainter& p, const QRect& visible) {
  p.fillRect(visible, kBackground);
  const int width = viewport()->width();
  const std::vector<Row> rows = RowsWithin(visible);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const Row* focused = nullptr;
  for (const Row& row : rows) {
    if (row.node->IsGroup())
      PaintGroup(p, row, width);
    else
      PaintItem(p, row, width);
    if (row.node == current_) focused = &row;
  }
  // The frame is drawn after every row, so no later row covers it, and only while the list has
  // focus.
  if (focused && hasFocus()) {
    p.setPen(QPen(kFocusFrame, 1, Qt::DotLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRect(0, focused->top, width, focused->height).adjusted(0, 0, -1, -1));
  }
  // Any other paint (asked for by Qt, or a grab into a picture) leaves the screen unknown to the
  // frames, which then paint once more.
  if (!framePainting_) shownStale_ = true;
}

void TzpHeadList::PaintGroup(QPainter& p, const Row& row, int width) {
  auto* group = static_cast<TzpHeadGroup*>(row.node);
  // Only a hovered group gets a background.
  if (group->Hovered()) p.fillRect(0, row.top, width, row.height, kHoveredGroup);
  const int indent = group->Level() * kIndent;
  const QImage& arrow = group->Expanded() ? expandArrow_ : foldArrow_;
  if (!arrow.isNull()) p.drawImage(indent + kPictureLeft, row.top + (row.height - arrow.height()) / 2, arrow);
  // The text starts 11 pixels past the arrow's width, and it is skipped when the row is too narrow
  // to hold any.
  const int x = indent + arrow.width() + 11;
  const QRect text(x, row.top, width - kRightMargin - x, row.height);
  if (text.width() <= 0) return;
  p.setPen(palette().color(QPalette::Text));
  p.drawText(
      text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
      fontMetrics().elidedText(QString::fromStdString(group->Caption()), Qt::ElideRight, text.width()));
}

void TzpHeadList::PaintItem(QPainter& p, const Row& row, int width) {
  auto* item = static_cast<TzpHeadItem*>(row.node);
  // One background is drawn, in priority order: selected, then hovered, then a new message.
  if (item->Selected())
    p.fillRect(0, row.top, width, row.height, kSelectedRow);
  else if (item->Hovered())
    p.fillRect(0, row.top, width, row.height, kHoveredRow);
  else if (item->NewMsg())
    p.fillRect(0, row.top, width, row.height, kNewMsgRow);

  const int indent = item->Level() * kIndent;
  const bool small = showSmallPic_;
  // Text and picture share this top, with offsets of 4 in small mode and 5 in large.
  const int top = row.top + (small ? 4 : 5);
  const QFontMetrics fm = fontMetrics();
  const QString caption = QString::fromStdString(item->Caption());
  const QString signature = QString::fromStdString(item->Signature());
  const int textRight = width - kRightMargin;

  // Text first, then the pictures over it.
  const int captionX = indent + (small ? 31 : 51);
  // Nothing is written when the caption column has no room.
  if (textRight > captionX) {
    p.setPen(palette().color(QPalette::Text));
    const QString shown = fm.elidedText(caption, Qt::ElideRight, textRight - captionX);
    p.drawText(QRect(captionX, top, textRight - captionX, fm.height()), Qt::AlignLeft | Qt::TextSingleLine,
               shown);
    if (!signature.isEmpty()) {
      p.setPen(kSignatureText);
      if (small) {
        // In small mode the signature follows the elided caption on the same line, after two
        // spaces, and only if room is left.
        const int sigX = captionX + fm.horizontalAdvance(shown + QStringLiteral("  "));
        if (textRight > sigX)
          p.drawText(QRect(sigX, top, textRight - sigX, fm.height()), Qt::AlignLeft | Qt::TextSingleLine,
                     fm.elidedText(signature, Qt::ElideRight, textRight - sigX));
      } else {
        // In large mode the signature goes on the line below the caption and fills the rest of the
        // row's height.
        const int sigTop = top + fm.height();
        p.drawText(QRect(captionX, sigTop, textRight - captionX, row.top + row.height - sigTop),
                   Qt::AlignLeft | Qt::TextSingleLine,
                   fm.elidedText(signature, Qt::ElideRight, textRight - captionX));
      }
    }
  }

  // The picture is drawn after the text, so it covers any text beneath it.
  const QImage& picture = item->Picture();
  const int size = small ? kSmallPicture : kLargePicture;
  if (!picture.isNull()) p.drawImage(QRect(indent + kPictureLeft, top, size, size), picture);
  // Only a selected item in large mode gets a rounded frame around its picture.
  if (!small && item->Selected()) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kPictureFrame, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(indent + 5, row.top + 4, 42, 42), 5, 5);
    p.restore();
  }
}

// ---- mouse ------------------------------------------------------------------------------------

void TzpHeadList::SetHovered(TzpBaseHeadItem* node) {
  // Setting the same node again is a no-op. Otherwise the old node's flag is cleared before the
  // new one is set, and OnItemHover fires only for items.
  if (node == hovered_) return;
  if (hovered_) hovered_->hovered_ = false;
  hovered_ = node;
  if (node) node->hovered_ = true;
  viewport()->update();
  if (node && !node->IsGroup() && OnItemHover) OnItemHover(static_cast<TzpHeadItem*>(node));
}

void TzpHeadList::mouseMoveEvent(QMouseEvent* event) { SetHovered(NodeAt(event->position().toPoint())); }

bool TzpHeadList::viewportEvent(QEvent* event) {
  // Hover is cleared when the pointer leaves the viewport, so no row stays highlighted.
  if (event->type() == QEvent::Leave) SetHovered(nullptr);
  return TzpScrollControl::viewportEvent(event);
}

void TzpHeadList::PressAt(TzpBaseHeadItem* node, Qt::KeyboardModifiers modifiers) {
  if (!node) return;
  // A click on a group selects it and toggles it.
  if (node->IsGroup()) {
    auto* group = static_cast<TzpHeadGroup*>(node);
    SetSelectedGroup(group);
    group->SetExpanded(!group->Expanded());
    return;
  }
  auto* item = static_cast<TzpHeadItem*>(node);
  // A click on an already selected item changes nothing, so an existing multi-selection survives
  // the press that starts a right-click or double click.
  if (item->Selected()) return;
  SelectItemRow(item, true, !(multiSelect_ && (modifiers & Qt::ControlModifier)));
  if (OnItemSelected) OnItemSelected(item);
}

void TzpHeadList::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) PressAt(NodeAt(event->position().toPoint()), event->modifiers());
}

void TzpHeadList::PopupMenu(QMenu* menu, const QPoint& globalPos) {
  if (menu) menu->popup(globalPos);
}

void TzpHeadList::mouseReleaseEvent(QMouseEvent* event) {
  // Only a right-button release opens a menu. Over empty space the none-selected menu opens; a
  // group is selected first.
  if (event->button() != Qt::RightButton) return;
  TzpBaseHeadItem* node = NodeAt(event->position().toPoint());
  const QPoint global = event->globalPosition().toPoint();
  if (!node) {
    PopupMenu(noneSelectedMenu_, global);
  } else if (node->IsGroup()) {
    SetSelectedGroup(static_cast<TzpHeadGroup*>(node));
    PopupMenu(groupMenu_, global);
  } else {
    auto* item = static_cast<TzpHeadItem*>(node);
    // An unselected item is selected first, so the item menu acts on it; an item that is already
    // selected keeps the rest of the selection.
    if (!item->Selected()) {
      SelectItemRow(item, true, true);
      if (OnItemSelected) OnItemSelected(item);
    }
    PopupMenu(itemMenu_, global);
  }
}

// The second press of a double click counts as a press, as on the desktop's own lists; the
// double-click event then goes to what is under the pointer.
void TzpHeadList::mouseDoubleClickEvent(QMouseEvent* event) {
  // Runs the same press as a single click, then fires the double click on the node under the
  // pointer, which may be null.
  if (event->button() != Qt::LeftButton) return;
  TzpBaseHeadItem* node = NodeAt(event->position().toPoint());
  PressAt(node, event->modifiers());
  FireDoubleClick(node);
}
