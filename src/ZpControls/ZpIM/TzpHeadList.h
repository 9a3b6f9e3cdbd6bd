#pragma once
// The skinned contact list: a tree of collapsible groups holding people and teams drawn as head
// picture, caption and grey signature, in a large (two-line, 40-pixel picture) or small (one-line,
// 20-pixel picture) layout. Owns its groups; keeps a map from item ID to every item at any depth.
// Only the rows inside the visible area are laid out for painting and hit-testing. UI thread only.
#include <QColor>
#include <QHash>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "ZpControls/Other/TzpScrollControl.h"
#include "ZpControls/ZpIM/TzpHeadItem.h"

class QMenu;

enum TzpSortType { stNone = 0, stIndex = 1, stCaption = 2, stDateTime = 3 };

class TzpHeadList : public TzpScrollControl {
  Q_OBJECT

 public:
  // Geometry, in pixels.
  static constexpr int kGroupHeight = 26;
  static constexpr int kLargeRowHeight = 52;
  static constexpr int kSmallRowHeight = 26;
  static constexpr int kRowGap = 1;
  static constexpr int kIndent = 20;
  static constexpr int kPictureLeft = 6;
  static constexpr int kLargePicture = 40;
  static constexpr int kSmallPicture = 20;
  static constexpr int kRightMargin = 6;

  // Colours.
  static inline const QColor kBackground{240, 247, 250};
  static inline const QColor kSelectedRow{252, 235, 167};
  static inline const QColor kHoveredRow{193, 225, 248};
  static inline const QColor kNewMsgRow{217, 183, 72};
  static inline const QColor kHoveredGroup{234, 245, 249};
  static inline const QColor kSignatureText{127, 127, 127};
  static inline const QColor kPictureFrame{170, 206, 196};

  explicit TzpHeadList(QWidget* parent = nullptr);
  ~TzpHeadList() override;

  void Clear(bool repaint = true);
  // Takes ownership of a top-level group with everything in it; returns it.
  TzpHeadGroup* Add(std::unique_ptr<TzpHeadGroup> group, bool repaint = true, bool resort = true);
  // Deletes a top-level group; false when it is not one.
  bool Delete(TzpHeadGroup* group);
  // Deletes the item with that ID (the one added last when repeated); false when there is none.
  bool Delete(const std::string& itemId);

  int GetGroupCount() const { return int(groups_.size()); }
  TzpHeadGroup* GetGroupByIndex(int i) const;
  // A top-level group first, then the first match depth first through the subgroups.
  TzpHeadGroup* GetGroup(const std::string& id) const;
  // Any item of the list; the one added last when the ID is repeated.
  TzpHeadItem* GetItem(const std::string& id) const;

  TzpSortType SortType() const { return sortType_; }
  void SetSortType(TzpSortType type);
  bool ShowGroup() const { return showGroup_; }
  void SetShowGroup(bool show);
  bool ShowSmallPic() const { return showSmallPic_; }
  void SetShowSmallPic(bool small);
  bool MultiSelect() const { return multiSelect_; }
  void SetMultiSelect(bool multi);

  // Orders the top-level groups and, inside each, its subgroups and items; nothing for stNone.
  void ReSort(bool repaint = true);

  // Selects the first item of the first group that has one, depth first; false when none.
  bool SelectFirstItem();
  bool SelectItem(const std::string& id);
  // The selected item (the one selected last in multi-select mode), or null.
  TzpHeadItem* GetSelected() const;
  // Selects only this item (null: none).
  void SetSelected(TzpHeadItem* item);
  const std::vector<TzpHeadItem*>& GetSelections() const { return selections_; }
  TzpHeadGroup* GetSelectedGroup() const { return selectedGroup_; }
  void SetSelectedGroup(TzpHeadGroup* group);
  std::string GetSelectedID() const;
  void SetSelectedByID(const std::string& id);
  // The selected group's ID, else the selected item's group's ID, else empty.
  std::string GetSelectedGroupID() const;
  void SetSelectedGroupByID(const std::string& id);

  // Popup menus, not owned.
  void SetItemMenu(QMenu* menu) { itemMenu_ = menu; }
  void SetGroupMenu(QMenu* menu) { groupMenu_ = menu; }
  void SetNoneSelectedMenu(QMenu* menu) { noneSelectedMenu_ = menu; }
  QMenu* ItemMenu() const { return itemMenu_; }
  QMenu* GroupMenu() const { return groupMenu_; }
  QMenu* NoneSelectedMenu() const { return noneSelectedMenu_; }

  // The group header or item at y (content coordinates; a row's gap above it belongs to it).
  TzpBaseHeadItem* FindItemAt(int y);
  // Top of the row of a visible group header or item (content coordinates), -1 when hidden.
  int RowTop(const TzpBaseHeadItem* node);
  // Height of the whole content: 1 + 27 per group header when ShowGroup + 53 (large) or 27
  // (small) per item of every expanded group, recursively.
  int ContentHeight();

  std::function<void(TzpHeadItem*)> OnItemSelected;
  std::function<void(TzpHeadItem*)> OnItemHover;
  std::function<void(TzpHeadItem*)> OnItemDblClick;
  std::function<void(TzpHeadGroup*)> OnGroupDblClick;
  std::function<void(const std::vector<TzpHeadItem*>&)> OnItemsDblClick;

 protected:
  void PaintFullWindow(QPainter& painter, const QRect& visible) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  friend class TzpBaseHeadItem;
  friend class TzpHeadItem;
  friend class TzpHeadGroup;

  struct Row {
    int top;  // first pixel below the row's gap
    int height;
    TzpBaseHeadItem* node;
  };

  // Calls from the rows.
  void ItemAttached(TzpHeadItem* item);
  void ItemDetached(TzpHeadItem* item);
  void GroupDetached(TzpHeadGroup* group);
  void StructureChanged(bool repaint);
  void RowChanged();
  void SelectItemRow(TzpHeadItem* item, bool selected, bool exclusive);
  QImage LoadPicture(const std::string& name, bool grey);

  void EnsureLayout();
  void LayoutGroup(TzpHeadGroup* group, int& y);
  int RowHeight() const { return showSmallPic_ ? kSmallRowHeight : kLargeRowHeight; }
  void SetHovered(TzpBaseHeadItem* node);
  TzpBaseHeadItem* NodeAt(const QPoint& viewportPos);
  void PaintGroup(QPainter& p, const Row& row, int width);
  void PaintItem(QPainter& p, const Row& row, int width);
  void PressAt(TzpBaseHeadItem* node, Qt::KeyboardModifiers modifiers);
  void PopupMenu(QMenu* menu, const QPoint& globalPos);

  std::vector<std::unique_ptr<TzpHeadGroup>> groups_;
  std::unordered_map<std::string, TzpHeadGroup*> groupMap_;
  // Every item by ID; repeated IDs keep their items in the order they were added.
  std::unordered_map<std::string, std::vector<TzpHeadItem*>> itemMap_;

  TzpSortType sortType_ = stCaption;
  bool showGroup_ = true;
  bool showSmallPic_ = false;
  bool multiSelect_ = false;

  std::vector<TzpHeadItem*> selections_;
  TzpHeadGroup* selectedGroup_ = nullptr;
  TzpBaseHeadItem* hovered_ = nullptr;
  QMenu* itemMenu_ = nullptr;
  QMenu* groupMenu_ = nullptr;
  QMenu* noneSelectedMenu_ = nullptr;

  std::vector<Row> rows_;
  int contentHeight_ = 1;
  bool layoutDirty_ = true;
  bool layoutQueued_ = false;

  QImage expandArrow_;
  QImage foldArrow_;
  QHash<QString, QImage> pictures_;
  QHash<QString, QImage> greyPictures_;
};
