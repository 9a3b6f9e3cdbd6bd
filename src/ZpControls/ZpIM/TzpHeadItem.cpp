/*
 * Holds the nodes of a head list: items and groups share a base with an id, caption, caption sort
 * key, index and value. Groups own their items and subgroups through unique_ptr, and each node
 * points to its owning TzpHeadList. Setters return early when the value is unchanged and otherwise
 * report the change to the owner (RowChanged, RowTextChanged, StructureChanged); an unattached
 * node only stores the value. Attach and Detach walk a subtree to register or unregister each node
 * and set its level. Sorting uses stable_sort with HeadItemBefore and HeadGroupBefore, so equal
 * nodes keep their insertion order.
 */
#include "ZpControls/ZpIM/TzpHeadItem.h"

#include <algorithm>
#include <cmath>

#include "ZpControls/TzpResource.h"
#include "ZpControls/ZpIM/TzpHeadList.h"
#include "platform/ZpCodePage.h"

namespace {

std::string KeyOf(const std::string& caption) {
  // ASCII captions are compared as they are, others after zp::Utf8ToWire; comparisons are plain
  // byte order of std::string.
  return zp::IsAscii(caption) ? caption : zp::Utf8ToWire(caption);
}

// Date-times in a strict order even when one is not a number (those come first).
bool EarlierTime(double a, double b) {
  // If a is NaN and b is 5, the result is true. Two NaNs give false both ways, so they count as
  // equal.
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && !std::isnan(b);
  return a < b;
}

}  // namespace

bool HeadItemBefore(const TzpHeadItem& a, const TzpHeadItem& b, int sortType) {
  // Grey items always come after non-grey ones, whatever the sort type, stNone included. Within
  // stIndex, equal indexes are ordered by caption key; within stDateTime, equal times are too. An
  // unknown type treats all items as equal.
  if (a.Grey() != b.Grey()) return !a.Grey();
  switch (sortType) {
    case stIndex:
      if (a.Index() != b.Index()) return a.Index() < b.Index();
      return a.CaptionKey() < b.CaptionKey();
    case stCaption:
      return a.CaptionKey() < b.CaptionKey();
    case stDateTime:
      if (EarlierTime(a.DateTime(), b.DateTime())) return true;
      if (EarlierTime(b.DateTime(), a.DateTime())) return false;
      return a.CaptionKey() < b.CaptionKey();
    default:
      return false;
  }
}

bool HeadGroupBefore(const TzpHeadGroup& a, const TzpHeadGroup& b, int sortType) {
  // Groups have no grey or date-time ordering; stDateTime and other types leave their order
  // unchanged.
  switch (sortType) {
    case stIndex:
      return a.Index() < b.Index();
    case stCaption:
      return a.CaptionKey() < b.CaptionKey();
    default:
      return false;
  }
}

// ---- TzpBaseHeadItem -------------------------------------------------------------------------

TzpBaseHeadItem::TzpBaseHeadItem(std::string id, std::string caption, int32_t index, int32_t value)
    : id_(std::move(id)),
      caption_(std::move(caption)),
      captionKey_(KeyOf(caption_)),
      index_(index),
      value_(value) {}

void TzpBaseHeadItem::SetCaption(const std::string& caption) {
  if (caption == caption_) return;
  caption_ = caption;
  // The key is rebuilt with the caption so sorting sees the new text. The owner is told with true,
  // while SetSignature and SetGrey pass false.
  captionKey_ = KeyOf(caption_);
  if (owner_) owner_->RowTextChanged(this, true);
}

void TzpBaseHeadItem::Repaint() const {
  if (owner_) owner_->RowChanged(this);
}

// ---- TzpHeadItem ------------------------------------------------------------------------------

TzpHeadItem::TzpHeadItem(std::string id, std::string caption, int32_t index, int32_t value)
    : TzpBaseHeadItem(std::move(id), std::move(caption), index, value) {}

void TzpHeadItem::SetPictureName(const std::string& name) {
  // A name that has not been loaded yet still clears both caches. Pictures are loaded lazily by
  // Picture().
  if (name == pictureName_ && pictureLoaded_) return;
  pictureName_ = name;
  picture_ = QImage();
  greyPicture_ = QImage();
  pictureLoaded_ = greyLoaded_ = false;
  Repaint();
}

void TzpHeadItem::SetSignature(const std::string& signature) {
  if (signature == signature_) return;
  signature_ = signature;
  if (Owner()) Owner()->RowTextChanged(this, false);
}

void TzpHeadItem::SetGrey(bool grey) {
  if (grey == grey_) return;
  grey_ = grey;
  if (!Owner()) return;
  // Grey status is the first sort criterion, so the item's own group is resorted, but not its
  // subgroups.
  if (group_) group_->Sort(Owner()->SortType(), false);
  Owner()->RowTextChanged(this, false);
}

void TzpHeadItem::SetNewMsg(bool mark) {
  if (mark == newMsg_) return;
  newMsg_ = mark;
  Repaint();
}

void TzpHeadItem::SetSelected(bool selected) {
  if (selected == Selected()) return;
  if (Owner()) {
    // When attached, the owner sets the selection. The last argument is true when the owner is not
    // multi-select.
    Owner()->SelectItemRow(this, selected, !Owner()->MultiSelect());
  } else {
    selected_ = selected;
  }
}

// Loads the plain or grey picture on first use for the current grey state. The loaded flag is set
// even for an empty name, so there is no retry. The returned reference stays valid until the next
// SetPictureName.
const QImage& TzpHeadItem::Picture() {
  auto load = [this](bool grey) {
    if (Owner()) return Owner()->LoadPicture(pictureName_, grey);
    return TzpResource::Instance().GetPicture(QString::fromStdString(pictureName_), QStringLiteral("PNG"),
                                              grey);
  };
  if (grey_) {
    if (!greyLoaded_) {
      greyPicture_ = pictureName_.empty() ? QImage() : load(true);
      greyLoaded_ = true;
    }
    return greyPicture_;
  }
  if (!pictureLoaded_) {
    picture_ = pictureName_.empty() ? QImage() : load(false);
    pictureLoaded_ = true;
  }
  return picture_;
}

// ---- TzpHeadGroup -----------------------------------------------------------------------------

TzpHeadGroup::TzpHeadGroup(std::string id, std::string caption, int32_t index, int32_t value)
    : TzpBaseHeadItem(std::move(id), std::move(caption), index, value) {}

TzpHeadGroup::~TzpHeadGroup() = default;

// Items are set to level + 1 and subgroups recurse with level + 1. Attaching to nullptr clears
// owners without any detach calls.
void TzpHeadGroup::Attach(TzpHeadList* owner, int32_t level) {
  owner_ = owner;
  level_ = level;
  if (owner) owner->GroupAttached(this);
  for (auto& item : items_) {
    item->owner_ = owner;
    item->level_ = level + 1;
    if (owner) owner->ItemAttached(item.get());
  }
  for (auto& sub : groups_) sub->Attach(owner, level + 1);
}

void TzpHeadGroup::Detach() {
  if (!owner_) return;
  // The owner is kept in a local because owner_ is cleared only after every item, subgroup and the
  // group itself have been reported.
  TzpHeadList* owner = owner_;
  for (auto& item : items_) {
    owner->ItemDetached(item.get());
    item->owner_ = nullptr;
  }
  for (auto& sub : groups_) sub->Detach();
  owner->GroupDetached(this);
  owner_ = nullptr;
}

TzpHeadGroup* TzpHeadGroup::AddGroup(std::unique_ptr<TzpHeadGroup> group, bool, bool resort) {
  if (!group) return nullptr;
  TzpHeadGroup* g = group.get();
  // The parent is set before Attach. Only groups_ is resorted here, and only when an owner gives
  // the sort type.
  g->parent_ = this;
  g->Attach(owner_, level_ + 1);
  groups_.push_back(std::move(group));
  if (resort && owner_) {
    const int type = owner_->SortType();
    std::stable_sort(groups_.begin(), groups_.end(),
                     [type](const auto& a, const auto& b) { return HeadGroupBefore(*a, *b, type); });
  }
  if (owner_) owner_->StructureChanged(this);
  return g;
}

TzpHeadItem* TzpHeadGroup::AddItem(std::unique_ptr<TzpHeadItem> item, bool, bool resort) {
  if (!item) return nullptr;
  TzpHeadItem* it = item.get();
  it->group_ = this;
  it->owner_ = owner_;
  it->level_ = level_ + 1;
  items_.push_back(std::move(item));
  if (owner_) {
    // The owner learns of the item before the resort and before the structure change.
    owner_->ItemAttached(it);
    if (resort) Sort(owner_->SortType(), false);
    owner_->StructureChanged(this);
  }
  return it;
}

bool TzpHeadGroup::RemoveItem(TzpHeadItem* item, bool) {
  auto pos = std::find_if(items_.begin(), items_.end(), [item](const auto& p) { return p.get() == item; });
  if (pos == items_.end()) return false;
  TzpHeadList* owner = owner_;
  // The owner is told while the item still exists; erase then destroys it, so the caller's pointer
  // is invalid once this returns true. Only direct items are searched.
  if (owner) owner->ItemDetached(item);
  items_.erase(pos);
  if (owner) owner->StructureChanged(this);
  return true;
}

void TzpHeadGroup::Clear() {
  TzpHeadList* owner = owner_;
  if (owner) {
    // Items are reported detached and subgroups detached before everything is destroyed.
    for (auto& item : items_) owner->ItemDetached(item.get());
    for (auto& sub : groups_) sub->Detach();
  }
  items_.clear();
  groups_.clear();
  if (owner) owner->StructureChanged(this);
}

TzpHeadItem* TzpHeadGroup::GetItem(int i) const {
  return i >= 0 && i < int(items_.size()) ? items_[size_t(i)].get() : nullptr;
}

TzpHeadGroup* TzpHeadGroup::GetGroupByIndex(int i) const {
  return i >= 0 && i < int(groups_.size()) ? groups_[size_t(i)].get() : nullptr;
}

TzpHeadItem* TzpHeadGroup::FindItem(const std::string& id, bool recursive) const {
  // Own items are searched last to first, so with duplicate ids the one added last wins. Subgroups
  // are then searched depth-first in order.
  for (auto it = items_.rbegin(); it != items_.rend(); ++it)
    if ((*it)->ID() == id) return it->get();
  if (recursive)
    for (const auto& sub : groups_)
      if (TzpHeadItem* found = sub->FindItem(id, true)) return found;
  return nullptr;
}

void TzpHeadGroup::SetExpanded(bool expanded) {
  if (expanded == expanded_) return;
  expanded_ = expanded;
  if (owner_) owner_->GroupToggled(this);
}

void TzpHeadGroup::Sort(int sortType, bool recursive) {
  // stNone leaves the order unchanged and sends no notice. A recursive sort sends StructureChanged
  // once from each group it visits.
  if (sortType == stNone) return;
  std::stable_sort(groups_.begin(), groups_.end(),
                   [sortType](const auto& a, const auto& b) { return HeadGroupBefore(*a, *b, sortType); });
  std::stable_sort(items_.begin(), items_.end(),
                   [sortType](const auto& a, const auto& b) { return HeadItemBefore(*a, *b, sortType); });
  if (recursive)
    for (auto& sub : groups_) sub->Sort(sortType, true);
  if (owner_) owner_->StructureChanged();
}
