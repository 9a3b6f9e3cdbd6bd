/*
 * Implements the list's ownership, lookups, sorting and selection, and the bookkeeping its rows
 * call into. Top-level groups live in groups_; groupMap_ indexes only top-level IDs, while
 * itemMap_ holds every attached item at any depth. Rows report coming and going through
 * ItemAttached, GroupAttached, ItemDetached and GroupDetached, which keep the maps and the
 * selection, current and hover pointers free of departed rows. Selection changes go through
 * SelectItemRow or SetSelectedGroup: flags first, then accessibility events, then the current row.
 * Structural and drawing changes only set flags and call QueueFrame, and the single-shot timer's
 * RunFrame does the work.
 */
#include "ZpControls/ZpIM/TzpHeadList.h"

#include <QScrollBar>
#include <algorithm>

#include "ZpControls/TzpResource.h"
#include "ZpControls/ZpIM/TzpHeadListAccessible.h"
#include "ZpControls/ZpSkinStyle.h"

// The single-shot precise timer fires RunFrame after the delay QueueFrame works out. Mouse
// tracking on the viewport delivers moves without a pressed button, which hovering needs.
TzpHeadList::TzpHeadList(QWidget* parent) : TzpScrollControl(parent) {
  InstallHeadListAccessible();
  setFocusPolicy(Qt::StrongFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setMouseTracking(true);
  setFont(ZpSkinFont());
  TzpResource& skin = TzpResource::Instance();
  expandArrow_ = skin.GetPicture(QStringLiteral("HEADLIST.EXPAND"));
  foldArrow_ = skin.GetPicture(QStringLiteral("HEADLIST.FOLD"));
  frameTimer_.setSingleShot(true);
  frameTimer_.setTimerType(Qt::PreciseTimer);
  connect(&frameTimer_, &QTimer::timeout, this, [this] { RunFrame(); });
}

TzpHeadList::~TzpHeadList() {
  // Rows are deleted without calling back into a half-destroyed list.
  selections_.clear();
  selectedGroup_ = nullptr;
  current_ = nullptr;
  hovered_ = nullptr;
  // Stopped so no frame runs while the members are torn down.
  frameTimer_.stop();
  // Every row interface id moves to the dead list, so DeleteDeadRows deletes all of them before
  // the rows they describe are destroyed with groups_.
  for (const auto& [node, id] : rowIds_) deadRowIds_.push_back(id);
  rowIds_.clear();
  DeleteDeadRows();
  // The list's interface goes too: while the base classes are destroyed, Qt makes a plain one
  // instead of asking this half-destroyed list for its rows.
  if (QAccessibleInterface* self = QAccessible::queryAccessibleInterface(this))
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(self));
  for (auto& g : groups_) g->owner_ = nullptr;
}

void TzpHeadList::Clear(bool) {
  // Each group is detached while it still exists, before the unique_ptrs in groups_ delete it; the
  // maps are emptied after.
  for (auto& g : groups_) g->Detach();
  groups_.clear();
  groupMap_.clear();
  itemMap_.clear();
  StructureChanged();
}

TzpHeadGroup* TzpHeadList::Add(std::unique_ptr<TzpHeadGroup> group, bool, bool resort) {
  if (!group) return nullptr;
  TzpHeadGroup* g = group.get();
  // Attach at level 0 hooks the group and everything in it to this list. In groupMap_, a later
  // top-level group with the same ID replaces the earlier one.
  g->parent_ = nullptr;
  g->Attach(this, 0);
  groupMap_[g->ID()] = g;
  groups_.push_back(std::move(group));
  // A stable sort keeps equal groups in the order they were added. Only the new group's insides
  // are sorted, since the other groups are sorted already. With resort false the group simply
  // stays last.
  if (resort && sortType_ != stNone) {
    std::stable_sort(groups_.begin(), groups_.end(),
                     [this](const auto& a, const auto& b) { return HeadGroupBefore(*a, *b, sortType_); });
    g->Sort(sortType_, true);
  }
  StructureChanged();
  return g;
}

bool TzpHeadList::Delete(TzpHeadGroup* group) {
  auto pos =
      std::find_if(groups_.begin(), groups_.end(), [group](const auto& g) { return g.get() == group; });
  if (pos == groups_.end()) return false;
  group->Detach();
  // The map entry goes only if it points at this group. Example: top-level groups p1 and p2 both
  // have ID "A", so the map holds p2; deleting p2 makes the map point at p1, while deleting p1
  // leaves the map alone.
  if (auto it = groupMap_.find(group->ID()); it != groupMap_.end() && it->second == group) {
    groupMap_.erase(it);
    for (auto& g : groups_)  // a remaining top-level group with the same ID takes its place
      if (g.get() != group && g->ID() == group->ID()) groupMap_[g->ID()] = g.get();
  }
  // Erasing the unique_ptr deletes the group, after it was detached.
  groups_.erase(pos);
  StructureChanged();
  return true;
}

bool TzpHeadList::Delete(const std::string& itemId) {
  TzpHeadItem* item = GetItem(itemId);
  // Removal goes through the item's own group, so that group's list of items and its height stay
  // right.
  return item && item->Group() && item->Group()->RemoveItem(item, true);
}

TzpHeadGroup* TzpHeadList::GetGroupByIndex(int i) const {
  return i >= 0 && i < int(groups_.size()) ? groups_[size_t(i)].get() : nullptr;
}

namespace {
// Checks each subgroup, then its whole subtree, before the next sibling; `group` itself is never
// compared.
TzpHeadGroup* FindGroupDepthFirst(TzpHeadGroup* group, const std::string& id) {
  for (int i = 0; i < group->GetGroupCount(); ++i) {
    TzpHeadGroup* sub = group->GetGroupByIndex(i);
    if (sub->ID() == id) return sub;
    if (TzpHeadGroup* found = FindGroupDepthFirst(sub, id)) return found;
  }
  return nullptr;
}
}  // namespace

TzpHeadGroup* TzpHeadList::GetGroup(const std::string& id) const {
  // The map only covers top-level groups; the search below reaches subgroups, in top-level order.
  if (auto it = groupMap_.find(id); it != groupMap_.end()) return it->second;
  for (const auto& g : groups_)
    if (TzpHeadGroup* found = FindGroupDepthFirst(g.get(), id)) return found;
  return nullptr;
}

TzpHeadItem* TzpHeadList::GetItem(const std::string& id) const {
  auto it = itemMap_.find(id);
  // back() is the item added last with this ID.
  return it == itemMap_.end() || it->second.empty() ? nullptr : it->second.back();
}

void TzpHeadList::SetSortType(TzpSortType type) {
  if (type == sortType_) return;
  sortType_ = type;
  // Setting stNone keeps the present order, because ReSort does nothing then.
  ReSort(true);
}

void TzpHeadList::SetShowGroup(bool show) {
  if (show == showGroup_) return;
  showGroup_ = show;
  // Header visibility changes every group's height, so every stored height is dropped.
  ForgetHeights();
  StructureChanged();
}

void TzpHeadList::SetShowSmallPic(bool small) {
  if (small == showSmallPic_) return;
  showSmallPic_ = small;
  // The row height changes, so every group height is dropped.
  ForgetHeights();
  StructureChanged();
}

void TzpHeadList::SetMultiSelect(bool multi) {
  if (multi == multiSelect_) return;
  multiSelect_ = multi;
  // Leaving multi-select keeps only the item selected last.
  if (!multi && selections_.size() > 1) SetSelected(selections_.back());
}

void TzpHeadList::ReSort(bool) {
  if (sortType_ == stNone) return;
  std::stable_sort(groups_.begin(), groups_.end(),
                   [this](const auto& a, const auto& b) { return HeadGroupBefore(*a, *b, sortType_); });
  for (auto& g : groups_) g->Sort(sortType_, true);
  StructureChanged();
}

// ---- selection --------------------------------------------------------------------------------

namespace {
// A group's own items come before anything in its subgroups.
TzpHeadItem* FirstItem(TzpHeadGroup* group) {
  if (group->GetItemCount() > 0) return group->GetItem(0);
  for (int i = 0; i < group->GetGroupCount(); ++i)
    if (TzpHeadItem* item = FirstItem(group->GetGroupByIndex(i))) return item;
  return nullptr;
}
}  // namespace

bool TzpHeadList::SelectFirstItem() {
  for (auto& g : groups_) {
    if (TzpHeadItem* item = FirstItem(g.get())) {
      SetSelected(item);
      return true;
    }
  }
  return false;
}

bool TzpHeadList::SelectItem(const std::string& id) {
  TzpHeadItem* item = GetItem(id);
  if (!item) return false;
  SetSelected(item);
  return true;
}

TzpHeadItem* TzpHeadList::GetSelected() const { return selections_.empty() ? nullptr : selections_.back(); }

void TzpHeadList::SetSelected(TzpHeadItem* item) {
  // Items of another list, and unattached ones (owner null), are ignored. Null deselects every
  // item but leaves the selected group.
  if (item && item->Owner() != this) return;
  if (item)
    SelectItemRow(item, true, true);
  else
    SelectItemRow(nullptr, false, true);
}

void TzpHeadList::SelectItemRow(TzpHeadItem* item, bool selected, bool exclusive) {
  bool changed = false;
  // Read once, so both loops below agree on whether to send events.
  const bool notify = QAccessible::isActive();
  // Exclusive selecting, or exclusive with no item, drops every other item. Example: selections
  // {a, b} with SelectItemRow(b, true, true) clears a and keeps {b}; b is already selected, so the
  // next block does nothing and b becomes current.
  if (exclusive && (selected || !item)) {
    for (TzpHeadItem* other : selections_) {
      if (other != item) {
        other->selected_ = false;
        changed = true;
        if (notify) NotifyRow(other, QAccessible::SelectionRemove, false);
      }
    }
    selections_.erase(
        std::remove_if(selections_.begin(), selections_.end(), [item](TzpHeadItem* s) { return s != item; }),
        selections_.end());
  }
  // Non-exclusive selecting appends, so the last added stays at back(), which GetSelected and
  // SelectionFallback use.
  if (item && item->selected_ != selected) {
    item->selected_ = selected;
    if (selected)
      selections_.push_back(item);
    else
      selections_.erase(std::remove(selections_.begin(), selections_.end(), item), selections_.end());
    changed = true;
    if (notify)
      NotifyRow(item,
                !selected   ? QAccessible::SelectionRemove
                : exclusive ? QAccessible::Selection
                            : QAccessible::SelectionAdd,
                selected);
  }
  // One viewport update covers every flag changed above. The current row moves last, so its focus
  // event follows the selection events.
  if (changed) viewport()->update();
  if (item && selected)
    SetCurrent(item);
  else if (current_ && !current_->selected_)
    SetCurrent(SelectionFallback());
}

void TzpHeadList::SetSelectedGroup(TzpHeadGroup* group) {
  if (group && group->Owner() != this) return;
  // The group selection is independent of the items: selected items stay selected. Selecting the
  // same group again still makes it current.
  if (group != selectedGroup_) {
    TzpHeadGroup* old = selectedGroup_;
    if (old) old->selected_ = false;
    selectedGroup_ = group;
    if (group) group->selected_ = true;
    viewport()->update();
    if (QAccessible::isActive()) {
      if (old) NotifyRow(old, QAccessible::SelectionRemove, false);
      if (group) NotifyRow(group, QAccessible::Selection, true);
    }
  }
  if (group)
    SetCurrent(group);
  else if (current_ && !current_->selected_)
    SetCurrent(SelectionFallback());
}

TzpBaseHeadItem* TzpHeadList::SelectionFallback() const {
  // Items take precedence over the selected group.
  if (!selections_.empty()) return selections_.back();
  return selectedGroup_;
}

void TzpHeadList::SetCurrent(TzpBaseHeadItem* node) {
  if (node == current_) return;
  current_ = node;
  // Without the focus only the pointer changes: no repaint and no focus event.
  if (!hasFocus()) return;
  viewport()->update();
  if (!QAccessible::isActive()) return;
  if (node) {
    NotifyRow(node, QAccessible::Focus, true);
  } else {  // no row is current: the focus is the list's own
    QAccessibleEvent event(this, QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
  }
}

bool TzpHeadList::ClearSelection() {
  // Nothing selected: returns false and changes nothing.
  if (selections_.empty() && !selectedGroup_) return false;
  SelectItemRow(nullptr, false, true);
  SetSelectedGroup(nullptr);
  return true;
}

std::string TzpHeadList::GetSelectedID() const {
  const TzpHeadItem* item = GetSelected();
  return item ? item->ID() : std::string();
}

void TzpHeadList::SetSelectedByID(const std::string& id) { SelectItem(id); }

std::string TzpHeadList::GetSelectedGroupID() const {
  if (selectedGroup_) return selectedGroup_->ID();
  const TzpHeadItem* item = GetSelected();
  return item && item->Group() ? item->Group()->ID() : std::string();
}

void TzpHeadList::SetSelectedGroupByID(const std::string& id) { SetSelectedGroup(GetGroup(id)); }

// ---- bookkeeping called by the rows ------------------------------------------------------------

void TzpHeadList::ItemAttached(TzpHeadItem* item) {
  // Appended, so GetItem's back() is the latest of a repeated ID.
  itemMap_[item->ID()].push_back(item);
  NoteRowAdded(item);
}

void TzpHeadList::GroupAttached(TzpHeadGroup* group) { NoteRowAdded(group); }

void TzpHeadList::ItemDetached(TzpHeadItem* item) {
  // Only this pointer goes; the key goes with its last item.
  if (auto it = itemMap_.find(item->ID()); it != itemMap_.end()) {
    auto& same = it->second;
    same.erase(std::remove(same.begin(), same.end(), item), same.end());
    if (same.empty()) itemMap_.erase(it);
  }
  // Dropped silently: no selection event is sent for a row that is leaving.
  if (item->selected_) {
    selections_.erase(std::remove(selections_.begin(), selections_.end(), item), selections_.end());
    item->selected_ = false;
  }
  // Assigned directly, not through SetCurrent, so no focus event names a row while rows leave.
  if (current_ == item) current_ = SelectionFallback();
  if (hovered_ == item) hovered_ = nullptr;
  // Compared before the node is gone, so the next frame repaints the area it covered.
  if (WasShown(item)) shownStale_ = true;
  ForgetRow(item);
}

void TzpHeadList::GroupDetached(TzpHeadGroup* group) {
  if (selectedGroup_ == group) selectedGroup_ = nullptr;
  group->selected_ = false;
  if (current_ == group) current_ = SelectionFallback();
  if (hovered_ == group) hovered_ = nullptr;
  if (WasShown(group)) shownStale_ = true;
  ForgetRow(group);
}

void TzpHeadList::StructureChanged(TzpHeadGroup* resized) {
  // layoutDirty_ asks for a full layout when one is next needed; rowsChanged_ asks the next frame
  // for an accessibility announcement.
  layoutDirty_ = true;
  rowsChanged_ = true;
  // A forgotten height's parents are forgotten already, or folded and so not depending on it.
  for (TzpHeadGroup* g = resized; g && g->heightKnown_; g = g->parent_) g->heightKnown_ = false;
  QueueFrame();
}

void TzpHeadList::ForgetHeights() {
  // An explicit stack rather than recursion visits every group at any depth.
  std::vector<TzpHeadGroup*> pending;
  for (auto& g : groups_) pending.push_back(g.get());
  while (!pending.empty()) {
    TzpHeadGroup* g = pending.back();
    pending.pop_back();
    g->heightKnown_ = false;
    for (auto& sub : g->groups_) pending.push_back(sub.get());
  }
}

void TzpHeadList::RowChanged(const TzpBaseHeadItem* node) {
  // A row that was not painted last frame forces no repaint; RunFrame still compares the shown
  // rows.
  if (WasShown(node)) shownStale_ = true;
  QueueFrame();
}

void TzpHeadList::RowTextChanged(TzpBaseHeadItem* node, bool name) {
  RowChanged(node);
  // An empty rowIds_ means no row interface exists yet, so there is nobody to tell.
  if (!rowIds_.empty() && QAccessible::isActive())
    NotifyRow(node, name ? QAccessible::NameChanged : QAccessible::DescriptionChanged, false);
}

void TzpHeadList::QueueFrame() {
  if (frameTimer_.isActive()) return;
  // Example: last frame 5 ms ago gives a delay of 11 ms; 40 ms ago, or no frame yet, gives 0.
  // While the timer runs, further changes join the pending frame.
  const qint64 since = lastFrame_.isValid() ? lastFrame_.elapsed() : kFrameIntervalMs;
  frameTimer_.start(int(std::clamp<qint64>(kFrameIntervalMs - since, 0, kFrameIntervalMs)));
}

// Painted here and now rather than asked for: a paint asked for would come after whatever the
// event loop runs first, and a change there would have to be laid out inside the paint.
void TzpHeadList::RunFrame() {
  // Restarted at the start, so the interval is measured from frame start to frame start.
  lastFrame_.start();
  SetContentSize(QSize(0, TotalHeight()));
  NotifyRowsChanged();
  std::vector<Row> shown = RowsWithin(VisibleRect());
  // Same rows at the same tops with none stale: the paint is skipped.
  if (!shownStale_ && shown == shownRows_) return;
  // Marks the synchronous paint as the frame's own, so paints arriving from elsewhere can be told
  // apart.
  framePainting_ = true;
  viewport()->repaint();
  framePainting_ = false;
  shownRows_ = std::move(shown);
  shownStale_ = false;
}

void TzpHeadList::GroupToggled(TzpHeadGroup* group) {
  if (!rowIds_.empty() && QAccessible::isActive()) NotifyExpanded(group);
  // StructureChanged(group) forgets the heights of this group and its parents up to the first one
  // already forgotten.
  RowChanged(group);  // its arrow
  StructureChanged(group);
}

QImage TzpHeadList::LoadPicture(const std::string& name, bool grey) {
  const QString key = QString::fromStdString(name);
  auto& cache = grey ? greyPictures_ : pictures_;
  // Grey and normal pictures have separate caches keyed by name. A null result is cached too, so a
  // missing picture is looked up only once.
  if (auto it = cache.constFind(key); it != cache.constEnd()) return *it;
  QImage picture = TzpResource::Instance().GetPicture(key, QStringLiteral("PNG"), grey);
  // Converted once at load, so every paint draws the same format.
  if (!picture.isNull()) picture = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  cache.insert(key, picture);
  return picture;
}
