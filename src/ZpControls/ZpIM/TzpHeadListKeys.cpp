// TzpHeadList: the keyboard, the keyboard's menu and the row commands the keyboard and the
// accessible actions share.
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <algorithm>

#include "ZpControls/ZpIM/TzpHeadList.h"

void TzpHeadList::SelectRow(TzpBaseHeadItem* node) {
  // Null and foreign nodes are ignored; Key_Left passes a top-level group's null parent here.
  // OnItemSelected fires only for an item that was not already selected, and the row is then
  // scrolled into view.
  if (!node || node->Owner() != this) return;
  if (node->IsGroup()) {
    SetSelectedGroup(static_cast<TzpHeadGroup*>(node));
  } else {
    auto* item = static_cast<TzpHeadItem*>(node);
    const bool wasSelected = item->Selected();
    SelectItemRow(item, true, true);
    if (!wasSelected && OnItemSelected) OnItemSelected(item);
  }
  ScrollToRow(node);
}

void TzpHeadList::FireDoubleClick(TzpBaseHeadItem* node) {
  // Groups report themselves. In multi-select mode the whole selection is reported; otherwise the
  // currently selected item is reported, which may differ from node.
  if (!node) return;
  if (node->IsGroup()) {
    if (OnGroupDblClick) OnGroupDblClick(static_cast<TzpHeadGroup*>(node));
  } else if (multiSelect_) {
    if (OnItemsDblClick) OnItemsDblClick(selections_);
  } else if (OnItemDblClick && GetSelected()) {
    OnItemDblClick(GetSelected());
  }
}

void TzpHeadList::ActivateRow(TzpBaseHeadItem* node) {
  if (!node || node->Owner() != this) return;
  SelectRow(node);
  FireDoubleClick(node);
}

int TzpHeadList::CurrentIndex() {
  // Walks up from current_ until an ancestor is a shown row: a current item in a collapsed group
  // reports its group's row. Returns -1 when no ancestor is shown.
  for (const TzpBaseHeadItem* node = current_; node;) {
    const int i = RowIndex(node);
    if (i >= 0) return i;
    node = node->IsGroup() ? static_cast<const TzpHeadGroup*>(node)->Parent()
                           : static_cast<const TzpHeadItem*>(node)->Group();
  }
  return -1;
}

int TzpHeadList::PageTarget(int from, int direction) {
  const int last = int(rows_.size()) - 1;
  // The target is one viewport height above or below the row's top, at least 1 pixel. For example,
  // a row at top 100 with a page of 200 gives 300 for PageDown, and the row that covers 300 is
  // chosen.
  const int y = rows_[size_t(from)].top + direction * std::max(1, viewport()->height());
  auto it = std::upper_bound(rows_.begin(), rows_.end(), y,
                             [](int v, const Row& r) { return v < r.top + r.height; });
  // Above the content the target is the first row; past the last row's bottom it is the last row.
  int to = y < 0 ? 0 : it == rows_.end() ? last : int(it - rows_.begin());
  // When a row is taller than the page, the target would be the same row, so it steps one row
  // instead; the clamp keeps that step inside the list.
  if (to == from) to = from + direction;  // a row taller than the page
  return std::clamp(to, 0, last);
}

// Returns true when the key is consumed. Without a shown current row, Up, Down and the page keys
// go to the first row.
bool TzpHeadList::MoveByKey(int key) {
  EnsureLayout();
  if (rows_.empty()) return false;
  const int last = int(rows_.size()) - 1;
  const int at = CurrentIndex();
  TzpBaseHeadItem* const node = at < 0 ? nullptr : rows_[size_t(at)].node;
  int to = -1;
  switch (key) {
    case Qt::Key_Up:
      to = at < 0 ? 0 : std::max(at - 1, 0);
      break;
    case Qt::Key_Down:
      to = at < 0 ? 0 : std::min(at + 1, last);
      break;
    case Qt::Key_Home:
      to = 0;
      break;
    case Qt::Key_End:
      to = last;
      break;
    case Qt::Key_PageUp:
      to = at < 0 ? 0 : PageTarget(at, -1);
      break;
    case Qt::Key_PageDown:
      to = at < 0 ? 0 : PageTarget(at, 1);
      break;
    case Qt::Key_Left:
      // Left collapses an expanded group. Otherwise it moves to the enclosing group: the group's
      // parent, or an item's group when groups are shown.
      if (!node) return true;
      if (node->IsGroup()) {
        auto* group = static_cast<TzpHeadGroup*>(node);
        if (group->Expanded()) {
          SelectRow(group);
          group->SetExpanded(false);
          return true;
        }
        SelectRow(group->Parent());  // a top-level group has none
      } else if (showGroup_) {
        SelectRow(static_cast<TzpHeadItem*>(node)->Group());
      }
      return true;
    case Qt::Key_Right:
      if (!node || !node->IsGroup()) return true;
      if (auto* group = static_cast<TzpHeadGroup*>(node); !group->Expanded()) {
        SelectRow(group);
        group->SetExpanded(true);
      } else if (at < last && rows_[size_t(at) + 1].node->Level() > group->Level()) {
        // Right steps into an expanded group only when the next row is deeper, that is, when the
        // group has shown children.
        to = at + 1;  // into the expanded group
      }
      break;
    default:
      return false;
  }
  if (to >= 0) SelectRow(rows_[size_t(to)].node);
  return true;
}

void TzpHeadList::keyPressEvent(QKeyEvent* event) {
  // The keypad modifier is stripped, so keypad Enter and keypad arrows count as unmodified keys.
  const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
  const int key = event->key();
  if (key == Qt::Key_Menu || (key == Qt::Key_F10 && mods == Qt::ShiftModifier)) {
    PopupMenuAtCurrent();
    event->accept();
    return;
  }
  if (mods == Qt::NoModifier) {
    // Escape is consumed only when ClearSelection returns true; otherwise it falls through to the
    // base handler.
    if (key == Qt::Key_Escape && ClearSelection()) {  // else a dialog's cancel
      event->accept();
      return;
    }
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && current_) {  // else a dialog's default button
      FireDoubleClick(current_);
      event->accept();
      return;
    }
    if (MoveByKey(key)) {
      event->accept();
      return;
    }
  }
  TzpScrollControl::keyPressEvent(event);
}

void TzpHeadList::PopupMenuAtCurrent() {
  // The menu depends on current_: none, a group or an item. It opens under the current shown row
  // at that row's indent, clamped into the viewport, or near the top-left corner when no row is
  // shown.
  QMenu* menu = !current_ ? noneSelectedMenu_ : current_->IsGroup() ? groupMenu_ : itemMenu_;
  if (!menu) return;
  QPoint at(kPictureLeft, kPictureLeft);
  if (const int i = CurrentIndex(); i >= 0) {
    TzpBaseHeadItem* row = rows_[size_t(i)].node;
    ScrollToRow(row);
    const QRect r = RowRect(row);
    at = QPoint(row->Level() * kIndent + kPictureLeft, r.bottom());
  }
  const QRect view = viewport()->rect();
  at.setX(std::clamp(at.x(), 0, std::max(0, view.right())));
  at.setY(std::clamp(at.y(), 0, std::max(0, view.bottom())));
  PopupMenu(menu, viewport()->mapToGlobal(at));
}

// The keyboard's menu request (a platform may send it as well as, or instead of, the Menu key);
// the pointer's one is handled on the right button's release.
void TzpHeadList::contextMenuEvent(QContextMenuEvent* event) {
  if (event->reason() != QContextMenuEvent::Keyboard) {
    event->ignore();
    return;
  }
  // Opens the menu only when it is not already visible, so a Menu key press that also produces
  // this event does not open it twice.
  QMenu* shown = !current_ ? noneSelectedMenu_ : current_->IsGroup() ? groupMenu_ : itemMenu_;
  if (!shown || !shown->isVisible()) PopupMenuAtCurrent();
  event->accept();
}

void TzpHeadList::focusInEvent(QFocusEvent* event) {
  TzpScrollControl::focusInEvent(event);
  // Repaints the viewport, because the dotted focus frame depends on hasFocus.
  viewport()->update();
  // After the list's own focus event, which Qt sends once this returns.
  if (QAccessible::isActive())
    QMetaObject::invokeMethod(
        this,
        [this] {
          // Checks focus and current_ again when the queued call runs, since either may have
          // changed by then.
          if (hasFocus() && current_) NotifyRow(current_, QAccessible::Focus, true);
        },
        Qt::QueuedConnection);
}

void TzpHeadList::focusOutEvent(QFocusEvent* event) {
  TzpScrollControl::focusOutEvent(event);
  viewport()->update();
}
