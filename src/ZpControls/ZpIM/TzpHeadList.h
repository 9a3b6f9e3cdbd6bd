#pragma once
// The skinned contact list: a tree of collapsible groups holding people and teams drawn as head
// picture, caption and grey signature, in a large (two-line, 40-pixel picture) or small (one-line,
// 20-pixel picture) layout. Owns its groups; keeps a map from item ID to every item at any depth.
// Changes to the rows are announced to accessibility and painted together once a frame, and painted
// only when they change what the viewport shows. Painting finds the rows in the viewport from the
// heights of the groups, which a change forgets only up its own group's parents; the whole list of
// rows is laid out only when a question needs it (hit-testing, row positions, the keyboard,
// accessibility), and then at once. The `repaint` arguments of the changes are kept for callers and
// change nothing. Driven by the mouse and the keyboard; shows its rows to accessibility
// (TzpHeadListAccessible). UI thread only.
#include <QAccessible>
#include <QColor>
#include <QElapsedTimer>
#include <QHash>
#include <QTimer>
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
  // Dotted frame around the current row while the list has the focus.
  static inline const QColor kFocusFrame{90, 90, 90};

  // Rows added in one go are announced one by one up to this many; a larger change only as a
  // model reset.
  static constexpr size_t kRowEventLimit = 200;
  // Changes to the rows are laid out, announced and painted at most once per this many
  // milliseconds: a storm of changes costs a frame's work per frame, not per change.
  static constexpr int kFrameIntervalMs = 16;
  // Accessible description of an offline item, followed by kDescriptionGap and its signature.
  static inline const QString kOfflineDescription = QStringLiteral("离线");
  static inline const QString kDescriptionGap = QStringLiteral("  ");
  // Name of the accessible default action of a row: what a double click on it does.
  static inline const QString kActivateAction = QStringLiteral("activate");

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

  // The rows shown, top to bottom: group headers (only with ShowGroup) and the items and
  // subgroups of expanded groups.
  int RowCount();
  TzpBaseHeadItem* RowAt(int index);
  // Position of a shown row among RowCount(); -1 when it is hidden or not in this list.
  int RowIndex(const TzpBaseHeadItem* node);
  // A shown row in viewport coordinates (it may lie outside the viewport); empty when hidden.
  QRect RowRect(const TzpBaseHeadItem* node);
  // Scrolls as little as needed to show the whole row (its top when taller than the viewport).
  void ScrollToRow(const TzpBaseHeadItem* node);

  // The row the keyboard acts on and draws the focus frame around: the item or group selected
  // last (null only when nothing is selected).
  TzpBaseHeadItem* CurrentRow() const { return current_; }
  // Selects a row as a click does, without toggling a group: an item alone (OnItemSelected
  // fires when it was not selected), a group as the selected group; makes it current and
  // scrolls to it. What the arrow keys do.
  void SelectRow(TzpBaseHeadItem* node);
  // SelectRow, then the row's double-click event (OnGroupDblClick, OnItemDblClick or, in
  // multi-select mode, OnItemsDblClick). The accessible default action.
  void ActivateRow(TzpBaseHeadItem* node);
  // Pops up GroupMenu or ItemMenu by what the current row is, or NoneSelectedMenu when nothing is
  // selected, at the left-bottom of the current row (scrolled into view). Menu key, Shift+F10.
  void PopupMenuAtCurrent();
  // Deselects every item and the group; no row is current then. Escape; false when nothing was
  // selected.
  bool ClearSelection();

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
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  friend class TzpBaseHeadItem;
  friend class TzpHeadItem;
  friend class TzpHeadGroup;
  friend class TzpHeadListAccessible;
  friend class TzpHeadRowAccessible;

  // What an accessible action asks of a row; run from the event loop, never inside the call.
  enum class RowAction { Activate, ShowMenu, Toggle, Focus };

  struct Row {
    int top;  // first pixel below the row's gap
    int height;
    TzpBaseHeadItem* node;
    bool operator==(const Row&) const = default;
  };

  // Calls from the rows.
  void ItemAttached(TzpHeadItem* item);
  void GroupAttached(TzpHeadGroup* group);
  void ItemDetached(TzpHeadItem* item);
  void GroupDetached(TzpHeadGroup* group);
  // Rows came, went or moved; `resized` is the group whose own rows changed in number or height,
  // if any (a top-level group coming or going changes no group's height).
  void StructureChanged(TzpHeadGroup* resized = nullptr);
  // Forgets the heights of every group (the geometry changed).
  void ForgetHeights();
  // How a row is drawn changed.
  void RowChanged(const TzpBaseHeadItem* node);
  // A caption (name), or what describes an item (signature, offline), changed.
  void RowTextChanged(TzpBaseHeadItem* node, bool name);
  void GroupToggled(TzpHeadGroup* group);
  void SelectItemRow(TzpHeadItem* item, bool selected, bool exclusive);
  QImage LoadPicture(const std::string& name, bool grey);

  // The selected row that stays current when the current one goes.
  TzpBaseHeadItem* SelectionFallback() const;
  void SetCurrent(TzpBaseHeadItem* node);
  // Index of the current row or, when it is hidden, of its nearest shown group; -1 when none.
  int CurrentIndex();
  int PageTarget(int from, int direction);
  void FireDoubleClick(TzpBaseHeadItem* node);
  bool MoveByKey(int key);

  // Accessibility (TzpHeadListAccessible.cpp). Row interfaces are made on demand, one per node,
  // and invalidated when their node leaves the list; nothing is sent while no AT listens.
  QAccessibleInterface* RowInterface(TzpBaseHeadItem* node);
  void ForgetRow(const TzpBaseHeadItem* node);
  void DeleteDeadRows();
  // Sends `what` about a row; creates its interface only when `create`.
  void NotifyRow(TzpBaseHeadItem* node, QAccessible::Event what, bool create);
  void NoteRowAdded(const TzpBaseHeadItem* node);
  void NotifyRowsChanged();
  void NotifyExpanded(TzpHeadGroup* group);
  void QueueRowAction(TzpBaseHeadItem* node, RowAction action);
  void RunRowAction(TzpBaseHeadItem* node, RowAction action);

  // Starts the frame timer unless running: at once when the last frame is a frame interval old.
  void QueueFrame();
  // The frame: sets the scroll range, announces the rows to accessibility, then paints when what
  // the viewport shows changed.
  void RunFrame();
  // Whether the node is one of shownRows_ (compared, never followed).
  bool WasShown(const TzpBaseHeadItem* node) const;
  void EnsureLayout();
  void LayoutGroup(TzpHeadGroup* group, int& y);
  // The height of a group's rows, worked out where forgotten.
  int GroupHeight(TzpHeadGroup* group);
  // The height of all rows: the same as the laid-out content height, without laying out.
  int TotalHeight();
  // The rows that meet `area` (content coordinates), top to bottom, found from the group heights.
  std::vector<Row> RowsWithin(const QRect& area);
  void CollectRows(TzpHeadGroup* group, int y, const QRect& area, std::vector<Row>& out);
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
  // One of the selected items or the selected group, or null.
  TzpBaseHeadItem* current_ = nullptr;
  TzpBaseHeadItem* hovered_ = nullptr;
  QMenu* itemMenu_ = nullptr;
  QMenu* groupMenu_ = nullptr;
  QMenu* noneSelectedMenu_ = nullptr;

  std::vector<Row> rows_;
  // Position of each row in rows_, built when first asked after a layout.
  std::unordered_map<const TzpBaseHeadItem*, int> rowIndex_;
  bool rowIndexValid_ = false;
  int contentHeight_ = 1;
  bool layoutDirty_ = true;
  bool rowsChanged_ = false;  // not yet announced to accessibility
  // The rows the last frame painted; their nodes may be gone and are only compared. Stale: one
  // of them changed since, or another paint came after.
  std::vector<Row> shownRows_;
  bool shownStale_ = true;
  bool framePainting_ = false;  // inside the frame's paint
  QTimer frameTimer_;
  QElapsedTimer lastFrame_;  // since the last frame ran

  // Rows added since the last announcement, while an AT listens; only compared with the shown
  // rows, never followed (they may be gone). Overflow: too many to name.
  std::vector<const TzpBaseHeadItem*> addedRows_;
  bool addedOverflow_ = false;
  // Row interfaces by node; the ids of invalidated ones wait here for deletion.
  std::unordered_map<const TzpBaseHeadItem*, QAccessible::Id> rowIds_;
  std::vector<QAccessible::Id> deadRowIds_;

  QImage expandArrow_;
  QImage foldArrow_;
  QHash<QString, QImage> pictures_;
  QHash<QString, QImage> greyPictures_;
};
