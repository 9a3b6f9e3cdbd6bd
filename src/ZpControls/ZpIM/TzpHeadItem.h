#pragma once
// Rows of the head list: TzpBaseHeadItem (common keys), TzpHeadItem (a person or a team with a
// head picture, caption and grey signature) and TzpHeadGroup (a collapsible group owning its
// items and subgroups). Once attached to a TzpHeadList, every change of a value is repainted by the
// list's next frame where it shows. UI thread only.
#include <QImage>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TzpHeadList;
class TzpHeadGroup;

class TzpBaseHeadItem {
 public:
  TzpBaseHeadItem(std::string id, std::string caption, int32_t index, int32_t value);
  virtual ~TzpBaseHeadItem() = default;
  TzpBaseHeadItem(const TzpBaseHeadItem&) = delete;
  TzpBaseHeadItem& operator=(const TzpBaseHeadItem&) = delete;

  virtual bool IsGroup() const = 0;

  const std::string& ID() const { return id_; }
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& caption);
  // The caption in the wire code page: captions sort byte-wise in that form.
  const std::string& CaptionKey() const { return captionKey_; }
  int32_t Index() const { return index_; }
  void SetIndex(int32_t index) { index_ = index; }
  int32_t Value() const { return value_; }
  int32_t Level() const { return level_; }
  int32_t Kind() const { return kind_; }
  void SetKind(int32_t kind) { kind_ = kind; }
  double DateTime() const { return dateTime_; }
  void SetDateTime(double dateTime) { dateTime_ = dateTime; }
  bool Hovered() const { return hovered_; }
  bool Selected() const { return selected_; }
  TzpHeadList* Owner() const { return owner_; }

 protected:
  void Repaint() const;

 private:
  friend class TzpHeadList;
  friend class TzpHeadGroup;
  friend class TzpHeadItem;

  std::string id_;
  std::string caption_;
  std::string captionKey_;
  int32_t index_;
  int32_t value_;
  int32_t level_ = 0;
  int32_t kind_ = 0;
  double dateTime_ = 0;
  bool hovered_ = false;
  bool selected_ = false;
  TzpHeadList* owner_ = nullptr;
};

class TzpHeadItem : public TzpBaseHeadItem {
 public:
  TzpHeadItem(std::string id, std::string caption, int32_t index = 0, int32_t value = 0);
  bool IsGroup() const override { return false; }

  const std::string& PictureName() const { return pictureName_; }
  // Takes a PNG skin picture by name; it is (re)loaded when next painted.
  void SetPictureName(const std::string& name);
  const std::string& Signature() const { return signature_; }
  void SetSignature(const std::string& signature);
  // Offline: drawn with the grey picture, sorted after the online items of its group and described
  // as offline to accessibility.
  bool Grey() const { return grey_; }
  void SetGrey(bool grey);
  bool NewMsg() const { return newMsg_; }
  void SetNewMsg(bool mark);
  // Selects or deselects this item through its list (single selection deselects the others).
  void SetSelected(bool selected);
  TzpHeadGroup* Group() const { return group_; }

  // The picture (grey picture while grey) loaded on first use; null when the skin lacks it.
  const QImage& Picture();

 private:
  friend class TzpHeadGroup;

  std::string pictureName_;
  std::string signature_;
  QImage picture_;
  QImage greyPicture_;
  bool pictureLoaded_ = false;
  bool greyLoaded_ = false;
  bool grey_ = false;
  bool newMsg_ = false;
  TzpHeadGroup* group_ = nullptr;
};

class TzpHeadGroup : public TzpBaseHeadItem {
 public:
  TzpHeadGroup(std::string id, std::string caption, int32_t index = 0, int32_t value = 0);
  ~TzpHeadGroup() override;
  bool IsGroup() const override { return true; }

  // Takes ownership; returns the added subgroup or item.
  TzpHeadGroup* AddGroup(std::unique_ptr<TzpHeadGroup> group, bool repaint = true, bool resort = true);
  TzpHeadItem* AddItem(std::unique_ptr<TzpHeadItem> item, bool repaint = true, bool resort = true);
  // Deletes an item of this group; false when it is not one of them.
  bool RemoveItem(TzpHeadItem* item, bool repaint = true);
  // Deletes every item and subgroup.
  void Clear();

  int GetItemCount() const { return int(items_.size()); }
  TzpHeadItem* GetItem(int i) const;
  int GetGroupCount() const { return int(groups_.size()); }
  TzpHeadGroup* GetGroupByIndex(int i) const;
  // The item with that ID in this group (the one added last when repeated), optionally also in
  // the subgroups, depth first.
  TzpHeadItem* FindItem(const std::string& id, bool recursive = false) const;
  TzpHeadGroup* Parent() const { return parent_; }

  bool Expanded() const { return expanded_; }
  void SetExpanded(bool expanded);

 private:
  friend class TzpHeadList;
  friend class TzpHeadItem;

  void Attach(TzpHeadList* owner, int32_t level);
  void Detach();
  void Sort(int sortType, bool recursive);

  std::vector<std::unique_ptr<TzpHeadGroup>> groups_;
  std::vector<std::unique_ptr<TzpHeadItem>> items_;
  TzpHeadGroup* parent_ = nullptr;
  bool expanded_ = true;
  // Height of the group's rows in its list (its header when shown, then while expanded its items
  // and subgroups, each row with the gap above it), kept by the list; forgotten up through the
  // parents when the group's rows change.
  int rowsHeight_ = 0;
  bool heightKnown_ = false;
};

// Sort orders of the head list (sortType is a TzpSortType), strict: never true for equal keys.
// Items: online before grey, then by index (ties by caption), by caption, or by date-time oldest
// first (ties by caption). Groups: by index or by caption; other sort types keep their order.
// Captions compare byte-wise in the wire code page.
bool HeadItemBefore(const TzpHeadItem& a, const TzpHeadItem& b, int sortType);
bool HeadGroupBefore(const TzpHeadGroup& a, const TzpHeadGroup& b, int sortType);
