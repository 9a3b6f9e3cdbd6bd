/*
 * Checks the grouped contact list: item and group sort orders, row layout and hit-testing, lookups
 * and deletion, selection by mouse and keys, context menus, row colours and the focus frame,
 * repaint batching, and the accessible rows. Tests build groups and items as unique_ptr, hand them
 * to the list and keep raw pointers to what it then owns. SendMouse delivers mouse events to the
 * viewport at a content y, and Key sends presses to the list and reports whether it accepted them.
 * Results are read from the selection, row geometry, callbacks recorded in vectors, screenshots
 * and QAccessible interfaces.
 */
#include "ZpControls/ZpIM/TzpHeadList.h"
#include "ZpPaintCounter.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <set>

namespace {

// Builds an item with the given ID, caption and sort index; grey and time are set after
// construction, and the date-time sort compares time as a plain number.
std::unique_ptr<TzpHeadItem> Item(const std::string& id, const std::string& caption, int index = 0,
                                  bool grey = false, double time = 0) {
  auto item = std::make_unique<TzpHeadItem>(id, caption, index);
  item->SetGrey(grey);
  item->SetDateTime(time);
  return item;
}

// IDs of the group's direct items, in their current order.
std::vector<std::string> Ids(const TzpHeadGroup& g) {
  std::vector<std::string> out;
  for (int i = 0; i < g.GetItemCount(); ++i) out.push_back(g.GetItem(i)->ID());
  return out;
}

void SendMouse(TzpHeadList& list, QEvent::Type type, Qt::MouseButton button, int y,
               Qt::KeyboardModifiers mods = Qt::NoModifier) {
  // y is in content coordinates; subtracting ScrollY gives the viewport position, and x 40 falls
  // inside any row. The buttons-held state keeps the button except on a release.
  const QPointF at(40, y - list.ScrollY());
  QMouseEvent e(type, at, list.viewport()->mapToGlobal(at), button,
                type == QEvent::MouseButtonRelease ? Qt::NoButton : button, mods);
  QCoreApplication::sendEvent(list.viewport(), &e);
}

// Items are added with both AddItem flags false and sorted once by ReSort. Under stIndex and
// stDateTime, online items come before grey ones. Within them stIndex orders by index (c 2, b 3),
// then by caption for equal indices (amy, kim, zed, then grey bob). stDateTime orders times
// ascending, equal times by caption (a-tie before b-tie), so grey g is last although its time,
// 1.0, is the smallest.
TEST(TzpHeadList, ItemSortOrders) {
  struct Case {
    const char* name;
    TzpSortType type;
    std::vector<std::tuple<const char*, const char*, int, bool, double>>
        items;  // id, caption, index, grey, time
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"index, online before grey",
       stIndex,
       {{"a", "a", 1, true, 0}, {"b", "b", 3, false, 0}, {"c", "c", 2, false, 0}},
       {"c", "b", "a"}},
      {"index ties by caption",
       stIndex,
       {{"x", "zed", 5, false, 0},
        {"y", "amy", 5, false, 0},
        {"z", "bob", 5, true, 0},
        {"w", "kim", 5, false, 0}},
       {"y", "w", "x", "z"}},
      {"caption in the wire code page: li before zhang",
       stCaption,
       {{"zhang", "张三", 0, false, 0}, {"li", "李四", 0, false, 0}, {"an", "Andy", 0, false, 0}},
       {"an", "li", "zhang"}},
      {"date-time oldest first, ties by caption, grey last",
       stDateTime,
       {{"n", "new", 0, false, 45002.5},
        {"o", "old", 0, false, 45001.0},
        {"t2", "b-tie", 0, false, 45001.5},
        {"t1", "a-tie", 0, false, 45001.5},
        {"g", "grey", 0, true, 1.0}},
       {"o", "t1", "t2", "n", "g"}},
      {"none keeps insertion order", stNone, {{"2", "b", 2, true, 0}, {"1", "a", 1, false, 0}}, {"2", "1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TzpHeadList list;
    list.SetSortType(c.type);
    TzpHeadGroup* g = list.Add(std::make_unique<TzpHeadGroup>("g", "group"));
    for (const auto& [id, caption, index, grey, time] : c.items)
      g->AddItem(Item(id, caption, index, grey, time), false, false);
    list.ReSort();
    EXPECT_EQ(Ids(*g), c.expected);
  }
}

// Groups sort by index (1, 2, 3) and by caption (a, b, c gives g3 g2 g1); stDateTime leaves their
// order as it was.
TEST(TzpHeadList, GroupSortOrdersAndResortOnGrey) {
  TzpHeadList list;
  list.SetSortType(stIndex);
  list.Add(std::make_unique<TzpHeadGroup>("g2", "b", 2));
  list.Add(std::make_unique<TzpHeadGroup>("g1", "c", 1));
  list.Add(std::make_unique<TzpHeadGroup>("g3", "a", 3));
  auto order = [&] {
    std::string s;
    for (int i = 0; i < list.GetGroupCount(); ++i) s += list.GetGroupByIndex(i)->ID() + " ";
    return s;
  };
  EXPECT_EQ(order(), "g1 g2 g3 ");
  list.SetSortType(stCaption);
  EXPECT_EQ(order(), "g3 g2 g1 ");
  list.SetSortType(stDateTime);  // groups keep their order
  EXPECT_EQ(order(), "g3 g2 g1 ");

  TzpHeadGroup* g = list.GetGroup("g1");
  g->AddItem(Item("p", "p"));
  g->AddItem(Item("q", "q"));
  EXPECT_EQ(Ids(*g), (std::vector<std::string>{"p", "q"}));
  // SetGrey resorts the group at once, with no ReSort call.
  list.GetItem("p")->SetGrey(true);  // going offline moves it behind the online ones
  EXPECT_EQ(Ids(*g), (std::vector<std::string>{"q", "p"}));
}

// Two top-level groups, the first with three items and a subgroup of two; the second with one.
class Tree : public ::testing::Test {
 protected:
  // stNone keeps rows in insertion order, which every row position in these tests assumes; 500
  // pixels hold all the rows of the fixture.
  void SetUp() override {
    list_.SetSortType(stNone);
    list_.resize(300, 500);
    first_ = list_.Add(std::make_unique<TzpHeadGroup>("g1", "first"));
    for (const char* id : {"a", "b", "c"}) first_->AddItem(Item(id, id));
    sub_ = first_->AddGroup(std::make_unique<TzpHeadGroup>("s1", "sub"));
    for (const char* id : {"d", "e"}) sub_->AddItem(Item(id, id));
    second_ = list_.Add(std::make_unique<TzpHeadGroup>("g2", "second"));
    second_->AddItem(Item("f", "f"));
  }

  // Everything FindItemAt answers over the whole content height.
  std::vector<std::string> HitOrder() {
    std::vector<std::string> seen;
    // Scanning 60 pixels past the content shows that nothing below it is hit.
    for (int y = 0; y < list_.ContentHeight() + 60; ++y) {
      const TzpBaseHeadItem* n = list_.FindItemAt(y);
      // Consecutive y values hitting the same row are collapsed, so each row appears once, top to
      // bottom.
      if (n && (seen.empty() || seen.back() != n->ID())) seen.push_back(n->ID());
    }
    return seen;
  }

  TzpHeadList list_;
  TzpHeadGroup* first_ = nullptr;
  TzpHeadGroup* sub_ = nullptr;
  TzpHeadGroup* second_ = nullptr;
};

// Heights count a top pixel of 1, then 27 per group header and 53 per large item or 27 per small
// one, each including its 1-pixel gap. Folding g1 hides s1 with its items, leaving the g1 and g2
// headers and f; folding s1 hides only d and e.
TEST_F(Tree, ScrollHeight) {
  struct Case {
    const char* name;
    bool showGroup, small, collapseFirst, collapseSub;
    int height;
  };
  const Case cases[] = {
      {"large with headers", true, false, false, false, 1 + 3 * 27 + 6 * 53},
      {"small with headers", true, true, false, false, 1 + 3 * 27 + 6 * 27},
      {"large without headers", false, false, false, false, 1 + 6 * 53},
      {"first group collapsed", true, false, true, false, 1 + 2 * 27 + 1 * 53},
      {"subgroup collapsed", true, false, false, true, 1 + 3 * 27 + 4 * 53},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    list_.SetShowGroup(c.showGroup);
    list_.SetShowSmallPic(c.small);
    first_->SetExpanded(!c.collapseFirst);
    sub_->SetExpanded(!c.collapseSub);
    EXPECT_EQ(list_.ContentHeight(), c.height);
  }
}

TEST_F(Tree, LayoutAndHitTesting) {
  // header g1 at 1, items at 28, 81, 134, sub header at 187, items at 214, 267, g2 at 320, f at 347.
  EXPECT_EQ(list_.RowTop(first_), 1);
  EXPECT_EQ(list_.RowTop(list_.GetItem("a")), 28);
  EXPECT_EQ(list_.RowTop(sub_), 187);
  EXPECT_EQ(list_.RowTop(second_), 320);
  EXPECT_EQ(list_.FindItemAt(27), list_.GetItem("a")) << "a row's gap above it belongs to it";
  // a spans 28 to 79, so 80, the gap above b, already belongs to b.
  EXPECT_EQ(list_.FindItemAt(79), list_.GetItem("a"));
  EXPECT_EQ(list_.FindItemAt(80), list_.GetItem("b"));
  // ContentHeight is one past the last pixel of the content, where nothing is hit.
  EXPECT_EQ(list_.FindItemAt(list_.ContentHeight()), nullptr);
  EXPECT_EQ(HitOrder(), (std::vector<std::string>{"g1", "a", "b", "c", "s1", "d", "e", "g2", "f"}));

  sub_->SetExpanded(false);
  EXPECT_EQ(HitOrder(), (std::vector<std::string>{"g1", "a", "b", "c", "s1", "g2", "f"}));
  // Folding g1 also hides s1. The g2 header moves up to 28, and a row no longer shown reports
  // RowTop -1.
  first_->SetExpanded(false);
  EXPECT_EQ(HitOrder(), (std::vector<std::string>{"g1", "g2", "f"}));
  EXPECT_EQ(list_.FindItemAt(28), second_);
  EXPECT_EQ(list_.RowTop(list_.GetItem("a")), -1);
}

TEST_F(Tree, LookupsAndDeletion) {
  EXPECT_EQ(list_.GetGroup("s1"), sub_) << "found depth first below the top level";
  EXPECT_EQ(list_.GetGroup("g2"), second_);
  EXPECT_EQ(list_.GetGroup("nope"), nullptr);
  // e sits in s1, one level deeper than s1 itself.
  EXPECT_EQ(list_.GetItem("e")->Level(), 2);
  EXPECT_EQ(sub_->Level(), 1);

  // A repeated ID: the item added last is found; deleting it uncovers the earlier one.
  TzpHeadItem* first = list_.GetItem("a");
  // A second "a", in g2: GetItem returns the later one, and Delete by ID removes that one,
  // uncovering the first.
  TzpHeadItem* again = second_->AddItem(Item("a", "again"));
  EXPECT_EQ(list_.GetItem("a"), again);
  EXPECT_TRUE(list_.Delete("a"));
  EXPECT_EQ(list_.GetItem("a"), first);

  const int height = list_.ContentHeight();
  const int items = first_->GetItemCount() + second_->GetItemCount() + sub_->GetItemCount();
  // A failed Delete changes neither the height nor any group's item count.
  EXPECT_FALSE(list_.Delete("unknown"));
  EXPECT_EQ(list_.ContentHeight(), height);
  EXPECT_EQ(first_->GetItemCount() + second_->GetItemCount() + sub_->GetItemCount(), items);

  // Deleting the selected item also clears the selection, so GetSelected does not return the
  // deleted item.
  list_.SetSelected(list_.GetItem("d"));
  EXPECT_TRUE(list_.Delete("d"));
  EXPECT_EQ(list_.GetSelected(), nullptr) << "a deleted item is no longer selected";
  sub_->Clear();
  EXPECT_EQ(list_.GetItem("e"), nullptr);
  // Deleting a group by pointer removes its items with it.
  EXPECT_TRUE(list_.Delete(second_));
  EXPECT_EQ(list_.GetItem("f"), nullptr);
  EXPECT_EQ(list_.GetGroupCount(), 1);
}

TEST_F(Tree, Selection) {
  // Empty strings while nothing is selected.
  EXPECT_EQ(list_.GetSelectedID(), "");
  EXPECT_EQ(list_.GetSelectedGroupID(), "");
  EXPECT_TRUE(list_.SelectFirstItem());
  EXPECT_EQ(list_.GetSelectedID(), "a");
  EXPECT_EQ(list_.GetSelectedGroupID(), "g1") << "the selected item's group when no group is selected";
  // In single-select mode selecting e deselects a, and the selected group ID follows the item to
  // its group, s1.
  EXPECT_TRUE(list_.SelectItem("e"));
  EXPECT_FALSE(list_.GetItem("a")->Selected());
  EXPECT_EQ(list_.GetSelectedGroupID(), "s1");
  list_.SetSelectedGroupByID("g2");
  EXPECT_EQ(list_.GetSelectedGroupID(), "g2");
  EXPECT_EQ(list_.GetSelectedID(), "e") << "item and group selections are independent";
  EXPECT_FALSE(list_.SelectItem("zz"));

  // With multi-select on, a second item adds to the selection; turning it off leaves only b, the
  // one selected last.
  list_.SetMultiSelect(true);
  list_.GetItem("b")->SetSelected(true);
  EXPECT_EQ(list_.GetSelections().size(), 2u);
  list_.SetMultiSelect(false);
  EXPECT_EQ(list_.GetSelections().size(), 1u);
  EXPECT_EQ(list_.GetSelectedID(), "b");
}

// In the fixture's layout y 90 is in b (81 to 133), y 10 in the g1 header and y 330 in the g2
// header (320 to 346).
TEST_F(Tree, MouseSelectsTogglesAndDoubleClicks) {
  list_.show();
  std::vector<std::string> events;
  list_.OnItemSelected = [&](TzpHeadItem* i) { events.push_back("sel " + i->ID()); };
  list_.OnItemDblClick = [&](TzpHeadItem* i) { events.push_back("dbl " + i->ID()); };
  list_.OnGroupDblClick = [&](TzpHeadGroup* g) { events.push_back("gdbl " + g->ID()); };
  list_.OnItemHover = [&](TzpHeadItem* i) { events.push_back("hover " + i->ID()); };

  SendMouse(list_, QEvent::MouseMove, Qt::NoButton, 90);
  EXPECT_TRUE(list_.GetItem("b")->Hovered());
  SendMouse(list_, QEvent::MouseMove, Qt::NoButton, 10);
  EXPECT_FALSE(list_.GetItem("b")->Hovered()) << "a group header takes the hover";
  EXPECT_TRUE(first_->Hovered());

  // The press selects b and fires OnItemSelected; the double click fires OnItemDblClick, and the
  // release between them fires nothing, as the event list below shows.
  SendMouse(list_, QEvent::MouseButtonPress, Qt::LeftButton, 90);
  SendMouse(list_, QEvent::MouseButtonRelease, Qt::LeftButton, 90);
  SendMouse(list_, QEvent::MouseButtonDblClick, Qt::LeftButton, 90);
  EXPECT_EQ(list_.GetSelectedID(), "b");

  // Double click on a group header: toggled by each press, so expanded again, and the group's
  // event fires although an item is selected.
  SendMouse(list_, QEvent::MouseButtonPress, Qt::LeftButton, 330);
  // A single press on a group header folds it.
  EXPECT_FALSE(second_->Expanded());
  SendMouse(list_, QEvent::MouseButtonDblClick, Qt::LeftButton, 330);
  EXPECT_TRUE(second_->Expanded());
  EXPECT_EQ(list_.GetSelectedGroup(), second_);

  // Hover fires only for items: the move to the g1 header adds nothing, and the header's double
  // click adds only its group event.
  EXPECT_EQ(events, (std::vector<std::string>{"hover b", "sel b", "dbl b", "gdbl g2"}));
}

TEST_F(Tree, MultiSelectNeedsTheModifier) {
  list_.show();
  list_.SetMultiSelect(true);
  std::vector<std::string> batches;
  list_.OnItemsDblClick = [&](const std::vector<TzpHeadItem*>& items) {
    std::string s;
    for (auto* i : items) s += i->ID();
    batches.push_back(s);
  };
  // y 40 is in a and y 140 in c; Control adds c to the selection instead of replacing it.
  SendMouse(list_, QEvent::MouseButtonPress, Qt::LeftButton, 40);
  SendMouse(list_, QEvent::MouseButtonPress, Qt::LeftButton, 140, Qt::ControlModifier);
  EXPECT_EQ(list_.GetSelections().size(), 2u);
  // A double click while several items are selected fires OnItemsDblClick once with all of them,
  // in row order.
  SendMouse(list_, QEvent::MouseButtonDblClick, Qt::LeftButton, 140, Qt::ControlModifier);
  EXPECT_EQ(batches, (std::vector<std::string>{"ac"}));
  SendMouse(list_, QEvent::MouseButtonPress, Qt::LeftButton, 90);
  EXPECT_EQ(list_.GetSelections().size(), 1u) << "without the modifier the others are deselected";
}

// Releasing the right button over an item, a group header or the empty space below the content,
// which ends at 400, shows the item, group or none-selected menu, and selects what it hits.
TEST_F(Tree, RightButtonPopsTheMenuOfWhatIsUnderThePointer) {
  list_.show();
  QMenu item, group, none;
  list_.SetItemMenu(&item);
  list_.SetGroupMenu(&group);
  list_.SetNoneSelectedMenu(&none);
  for (QMenu* m : {&item, &group, &none}) m->addAction(QStringLiteral("x"));
  struct Case {
    int y;
    QMenu* menu;
  };
  for (const Case& c : {Case{90, &item}, Case{330, &group}, Case{450, &none}}) {
    SendMouse(list_, QEvent::MouseButtonRelease, Qt::RightButton, c.y);
    EXPECT_TRUE(c.menu->isVisible()) << c.y;
    c.menu->hide();
  }
  EXPECT_EQ(list_.GetSelectedID(), "b");
  EXPECT_EQ(list_.GetSelectedGroup(), second_);
}

// Painting finds its rows from the group heights, hit-testing from the laid-out rows: both place
// every row alike, whatever is folded, shown or scrolled.
TEST_F(Tree, PaintedRowsMatchTheLaidOutRows) {
  // A third level, deep, under s1, and nine more items in each of s1, deep and g2, make the
  // content taller than the 240-pixel view.
  TzpHeadGroup* deep = sub_->AddGroup(std::make_unique<TzpHeadGroup>("deep", "deep"));
  for (int i = 0; i < 9; ++i) {
    sub_->AddItem(Item("s" + std::to_string(i), "s"), false, false);
    deep->AddItem(Item("d" + std::to_string(i), "d"), false, false);
    second_->AddItem(Item("t" + std::to_string(i), "t"), false, false);
  }
  // Marking every item new gives item rows the kNewMsgRow colour, so one column of pixels tells
  // item rows from headers and gaps.
  for (int i = 0; i < list_.RowCount(); ++i)
    if (!list_.RowAt(i)->IsGroup()) static_cast<TzpHeadItem*>(list_.RowAt(i))->SetNewMsg(true);
  list_.resize(300, 240);
  list_.show();
  struct Case {
    const char* name;
    bool small, showGroup, foldSub, foldDeep;
  };
  const Case cases[] = {
      {"large rows", false, true, false, false},       {"small rows", true, true, false, false},
      {"no headers", false, false, false, false},      {"subgroup folded", false, true, true, false},
      {"inner group folded", true, true, false, true}, {"folded, no headers", true, false, false, true},
  };
  for (const Case& c : cases) {
    list_.SetShowSmallPic(c.small);
    list_.SetShowGroup(c.showGroup);
    sub_->SetExpanded(!c.foldSub);
    deep->SetExpanded(!c.foldDeep);
    const int rows = list_.RowCount();  // lays the rows out and sets the scroll range
    const QRect last = list_.RowRect(list_.RowAt(rows - 1));
    // RowRect is in viewport coordinates, so ScrollY is added back; the content ends one kRowGap
    // below the last row.
    EXPECT_EQ(list_.ContentHeight(), last.bottom() + 1 + list_.ScrollY() + TzpHeadList::kRowGap) << c.name;
    const int maxScroll = list_.ContentHeight() - list_.viewport()->height();
    // 37 stops partway through a row, and maxScroll is the end of the content.
    for (int scroll : {0, 37, 400, maxScroll}) {
      SCOPED_TRACE(std::string(c.name) + ", scrolled to " + std::to_string(scroll));
      list_.ScrollTo(0, scroll);
      const QImage shot = list_.viewport()->grab().toImage();
      // Three pixels from the right edge, clear of any text.
      const int x = list_.viewport()->width() - 3;
      for (int y = 0; y < shot.height(); ++y) {
        const int at = y + list_.ScrollY();
        const TzpBaseHeadItem* node = list_.FindItemAt(at);
        // A line must show an item row exactly where hit-testing finds an item at or below its
        // top. The gap above an item row, which FindItemAt gives to that row, must paint as
        // background, as headers do.
        const bool item = node && !node->IsGroup() && at >= list_.RowTop(node);
        ASSERT_EQ(QColor(shot.pixel(x, y)), item ? TzpHeadList::kNewMsgRow : TzpHeadList::kBackground)
            << "at content y " << at;
      }
    }
  }
}

TEST_F(Tree, RowColours) {
  // a is selected (28 to 79), b marked new (81 to 133) and c hovered (134 to 186); y 27 is the gap
  // above a, and y 200 falls in the s1 header. a is at level 1, so its picture frame's left edge
  // is at x 25.
  list_.SetSelected(list_.GetItem("a"));
  list_.GetItem("b")->SetNewMsg(true);
  list_.show();
  SendMouse(list_, QEvent::MouseMove, Qt::NoButton, 140);  // hovers c
  const QImage shot = list_.viewport()->grab().toImage();
  const int x = list_.viewport()->width() - 3;  // right of any text
  EXPECT_EQ(QColor(shot.pixel(x, 50)), TzpHeadList::kSelectedRow);
  EXPECT_EQ(QColor(shot.pixel(x, 100)), TzpHeadList::kNewMsgRow);
  EXPECT_EQ(QColor(shot.pixel(x, 150)), TzpHeadList::kHoveredRow);
  EXPECT_EQ(QColor(shot.pixel(x, 27)), TzpHeadList::kBackground) << "the gap between rows";
  EXPECT_EQ(QColor(shot.pixel(x, 200)), TzpHeadList::kBackground) << "a plain group header";
  // The selected large row frames its picture: the frame's left edge at x = level * 20 + 5.
  EXPECT_EQ(QColor(shot.pixel(25, 28 + 25)), TzpHeadList::kPictureFrame);
}

// ---- keyboard ---------------------------------------------------------------------------------

// Sends a key press; answers whether the list took it.
bool Key(TzpHeadList& list, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  // A QKeyEvent starts out accepted and a widget ignores keys it does not handle, so isAccepted
  // reports whether the list used the key.
  QKeyEvent press(QEvent::KeyPress, key, mods);
  QCoreApplication::sendEvent(&list, &press);
  return press.isAccepted();
}

// IDs of the rows currently laid out, top to bottom, each followed by a space.
std::string Shown(TzpHeadList& list) {
  std::string s;
  for (int i = 0; i < list.RowCount(); ++i) s += list.RowAt(i)->ID() + " ";
  return s;
}

// Shows the list as the active window with the keyboard focus.
void Focus(QWidget& w) {
  w.show();
  w.activateWindow();
  // hasFocus is true only in the active window, so the activation is awaited before the focus is
  // set.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  w.setFocus(Qt::OtherFocusReason);
  ASSERT_TRUE(w.hasFocus());
}

// Each step sends one key, then checks the current row and the rows shown. Left on an item goes to
// its group, and on an expanded group folds it. Right on a folded group unfolds it, and on an
// expanded one moves to its first row. Left on a folded subgroup goes to its parent, while a
// folded top-level group stays put.
TEST_F(Tree, ArrowKeysWalkTheShownRowsAndFoldGroups) {
  // StrongFocus lets the list take the focus by both tab and click.
  EXPECT_EQ(list_.focusPolicy(), Qt::StrongFocus);
  std::vector<std::string> selected;
  list_.OnItemSelected = [&](TzpHeadItem* i) { selected.push_back(i->ID()); };
  struct Step {
    int key;
    const char* current;
    const char* shown;  // the rows after the key
  };
  const char* all = "g1 a b c s1 d e g2 f ";
  const char* subFolded = "g1 a b c s1 g2 f ";
  const Step steps[] = {
      {Qt::Key_Down, "g1", all},  // nothing selected: the first row
      {Qt::Key_Down, "a", all},         {Qt::Key_Down, "b", all},
      {Qt::Key_End, "f", all},          {Qt::Key_Up, "g2", all},
      {Qt::Key_Up, "e", all},           {Qt::Key_Left, "s1", all},  // an item: to its group
      {Qt::Key_Left, "s1", subFolded},  {Qt::Key_Down, "g2", subFolded},
      {Qt::Key_Up, "s1", subFolded},    {Qt::Key_Right, "s1", all},
      {Qt::Key_Right, "d", all},  // an expanded group: into it
      {Qt::Key_Left, "s1", all},        {Qt::Key_Left, "s1", subFolded},
      {Qt::Key_Left, "g1", subFolded},                                     // a folded subgroup: to its parent
      {Qt::Key_Left, "g1", "g1 g2 f "}, {Qt::Key_Left, "g1", "g1 g2 f "},  // a folded top-level group stays
      {Qt::Key_Right, "g1", subFolded}, {Qt::Key_Home, "g1", subFolded},
      {Qt::Key_Up, "g1", subFolded},  // stays at the top
  };
  // Only steps landing on an item fire OnItemSelected: a, b, f, e and d.
  for (const Step& st : steps) {
    SCOPED_TRACE(std::string(QKeySequence(st.key).toString().toStdString()) + " -> " + st.current);
    EXPECT_TRUE(Key(list_, st.key));
    ASSERT_NE(list_.CurrentRow(), nullptr);
    EXPECT_EQ(list_.CurrentRow()->ID(), st.current);
    EXPECT_EQ(Shown(list_), st.shown);
  }
  // Items selected by key fire as clicks do; groups become the selected group.
  EXPECT_EQ(selected, (std::vector<std::string>{"a", "b", "f", "e", "d"}));
  // The last item reached by keys stays selected, and the last group reached, g1, is the selected
  // group.
  EXPECT_EQ(list_.GetSelectedID(), "d");
  EXPECT_EQ(list_.GetSelectedGroup(), first_);
}

TEST_F(Tree, PageKeysMoveAPageAndScrollTheRowIntoView) {
  // Forty more items in g2 and a 200-pixel view make the content scroll.
  for (int i = 0; i < 40; ++i) second_->AddItem(Item("p" + std::to_string(100 + i), "p"), false, false);
  list_.resize(300, 200);
  list_.show();
  const QRect view = list_.viewport()->rect();
  // The current row must lie wholly inside the viewport rectangle.
  auto currentShown = [&] { return view.contains(list_.RowRect(list_.CurrentRow())); };

  list_.SelectItem("a");
  int at = list_.RowIndex(list_.CurrentRow());
  Key(list_, Qt::Key_PageDown);
  const int paged = list_.RowIndex(list_.CurrentRow());
  // A PageDown moves more than one row, but by no more than one viewport height of content.
  EXPECT_GE(paged - at, 2) << "a page of 200 px holds more than one 53 px row";
  EXPECT_LE(list_.RowTop(list_.CurrentRow()) - list_.RowTop(list_.RowAt(at)), view.height());
  EXPECT_TRUE(currentShown());

  // Twenty PageDowns run past the end: the last row stays current and the scroll is at its
  // maximum.
  for (int i = 0; i < 20; ++i) Key(list_, Qt::Key_PageDown);
  EXPECT_EQ(list_.RowIndex(list_.CurrentRow()), list_.RowCount() - 1) << "stops at the last row";
  EXPECT_TRUE(currentShown());
  EXPECT_EQ(list_.ScrollY(), list_.ContentHeight() - view.height());

  Key(list_, Qt::Key_PageUp);
  EXPECT_LT(list_.RowIndex(list_.CurrentRow()), list_.RowCount() - 2);
  EXPECT_TRUE(currentShown());
  // Home goes back to the first row, the g1 header, and scrolls to the top.
  Key(list_, Qt::Key_Home);
  EXPECT_EQ(list_.CurrentRow(), first_);
  EXPECT_EQ(list_.ScrollY(), 0);
}

TEST_F(Tree, EnterFiresTheDoubleClickEventOfTheCurrentRow) {
  std::vector<std::string> events;
  list_.OnItemDblClick = [&](TzpHeadItem* i) { events.push_back("dbl " + i->ID()); };
  list_.OnGroupDblClick = [&](TzpHeadGroup* g) { events.push_back("gdbl " + g->ID()); };
  list_.OnItemsDblClick = [&](const std::vector<TzpHeadItem*>& items) {
    std::string s = "multi";
    for (auto* i : items) s += " " + i->ID();
    events.push_back(s);
  };
  EXPECT_FALSE(Key(list_, Qt::Key_Return)) << "nothing selected: left to a dialog's default button";

  list_.SelectItem("b");
  EXPECT_TRUE(Key(list_, Qt::Key_Return));
  // With a group current, Enter fires the group's double-click event although b is still selected;
  // keypad Enter counts like Return.
  list_.SetSelectedGroup(sub_);  // the group is current, the item stays selected
  EXPECT_TRUE(Key(list_, Qt::Key_Enter, Qt::KeypadModifier));
  list_.SetMultiSelect(true);
  list_.GetItem("e")->SetSelected(true);
  // With two items selected, Return fires OnItemsDblClick with both, in row order, rather than
  // OnItemDblClick.
  EXPECT_TRUE(Key(list_, Qt::Key_Return));
  EXPECT_EQ(events, (std::vector<std::string>{"dbl b", "gdbl s1", "multi b e"}));
  EXPECT_EQ(list_.GetSelections().size(), 2u) << "Enter keeps a multiple selection";
}

// Each case selects, checks that there is a current row, then presses Escape: the items, the
// selected group and the current row all clear, without an OnItemSelected event. Once nothing is
// selected, Escape, with or without Shift, is no longer accepted, so a parent can take it.
TEST_F(Tree, EscapeClearsTheSelectionThenTheMenuKeyShowsTheNoneSelectedMenu) {
  int selectedEvents = 0;
  list_.OnItemSelected = [&](TzpHeadItem*) { ++selectedEvents; };
  struct Case {
    const char* name;
    bool multi;
    std::vector<std::string> items;
    TzpHeadGroup* group;
  };
  const Case cases[] = {
      {"an item", false, {"b"}, nullptr},
      {"a group", false, {}, sub_},
      {"an item and a group", false, {"e"}, second_},
      {"several items", true, {"a", "d", "f"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    list_.SetMultiSelect(c.multi);
    for (const std::string& id : c.items) list_.GetItem(id)->SetSelected(true);
    list_.SetSelectedGroup(c.group);
    ASSERT_NE(list_.CurrentRow(), nullptr);
    selectedEvents = 0;
    EXPECT_TRUE(Key(list_, Qt::Key_Escape));
    EXPECT_TRUE(list_.GetSelections().empty());
    EXPECT_EQ(list_.GetSelectedGroup(), nullptr);
    EXPECT_EQ(list_.CurrentRow(), nullptr);
    for (const std::string& id : c.items) EXPECT_FALSE(list_.GetItem(id)->Selected()) << id;
    if (c.group) {
      EXPECT_FALSE(c.group->Selected());
    }
    EXPECT_EQ(selectedEvents, 0) << "deselecting selects nothing";
    EXPECT_FALSE(Key(list_, Qt::Key_Escape)) << "nothing selected: left to the parent";
    EXPECT_FALSE(Key(list_, Qt::Key_Escape, Qt::ShiftModifier));
  }

  // The menu of "nothing selected" is then one key away, at the top of the list.
  list_.show();
  QMenu item, none;
  item.addAction(QStringLiteral("x"));
  none.addAction(QStringLiteral("y"));
  list_.SetItemMenu(&item);
  list_.SetNoneSelectedMenu(&none);
  list_.SelectItem("c");
  // Escape clears c, so the Menu key finds nothing selected and shows the none-selected menu, not
  // the item menu.
  Key(list_, Qt::Key_Escape);
  EXPECT_TRUE(Key(list_, Qt::Key_Menu));
  EXPECT_TRUE(none.isVisible());
  EXPECT_FALSE(item.isVisible());
  none.hide();
}

// In a dialog the first Escape clears the list's selection, the second one closes the dialog.
TEST(TzpHeadList, EscapeReachesTheDialogOnlyWhenNothingIsSelected) {
  QDialog dialog;
  // The list is parented to the dialog, which owns and deletes it.
  auto* list = new TzpHeadList(&dialog);
  (new QVBoxLayout(&dialog))->addWidget(list);
  list->Add(std::make_unique<TzpHeadGroup>("g", "group"))->AddItem(Item("a", "a"));
  int rejected = 0;
  QObject::connect(&dialog, &QDialog::rejected, [&] { ++rejected; });
  dialog.show();
  list->SelectItem("a");
  // The first Escape is accepted by the list, so the dialog never sees it.
  Key(*list, Qt::Key_Escape);
  EXPECT_EQ(rejected, 0);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(list->GetSelected(), nullptr);
  // With nothing selected the list ignores the key; the dialog gets it and rejects, which also
  // hides it.
  Key(*list, Qt::Key_Escape);
  EXPECT_EQ(rejected, 1);
  EXPECT_FALSE(dialog.isVisible());
}

TEST_F(Tree, MenuKeyPopsTheMenuOfTheCurrentRowAtTheRow) {
  // Twenty more items in g2 put p119 below the 200-pixel view. Each case expects exactly one menu
  // to emit aboutToShow.
  for (int i = 0; i < 20; ++i) second_->AddItem(Item("p" + std::to_string(100 + i), "p"), false, false);
  list_.resize(300, 200);
  list_.show();
  QMenu item, group, none;
  list_.SetItemMenu(&item);
  list_.SetGroupMenu(&group);
  list_.SetNoneSelectedMenu(&none);
  std::vector<QMenu*> shown;
  for (QMenu* m : {&item, &group, &none}) {
    m->addAction(QStringLiteral("x"));
    QObject::connect(m, &QMenu::aboutToShow, [&shown, m] { shown.push_back(m); });
  }
  const auto keyboardMenu = [&] {
    // A context-menu request with the Keyboard reason, as the platform sends for its own menu key.
    QContextMenuEvent e(QContextMenuEvent::Keyboard, QPoint(0, 0), list_.mapToGlobal(QPoint(0, 0)));
    QCoreApplication::sendEvent(&list_, &e);
  };
  struct Case {
    const char* name;
    std::function<void()> select;
    std::function<void()> ask;
    QMenu* menu;
  };
  const Case cases[] = {
      {"nothing selected, Menu key", [&] { list_.SetSelected(nullptr); }, [&] { Key(list_, Qt::Key_Menu); },
       &none},
      {"an item, Shift+F10", [&] { list_.SelectItem("b"); },
       [&] { Key(list_, Qt::Key_F10, Qt::ShiftModifier); }, &item},
      {"a group, the platform's menu request", [&] { list_.SetSelectedGroup(sub_); }, keyboardMenu, &group},
      {"an item scrolled out of view, Menu key", [&] { list_.SelectItem("p119"); },
       [&] {
         list_.ScrollTo(0, 0);
         Key(list_, Qt::Key_Menu);
       },
       &item},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shown.clear();
    c.select();
    c.ask();
    ASSERT_EQ(shown, std::vector<QMenu*>{c.menu});
    EXPECT_TRUE(c.menu->isVisible());
    // When there is a current row, it must be scrolled fully into view and the menu placed at its
    // bottom-left corner, indented by the row's level, within 1 pixel vertically and 10
    // horizontally.
    if (TzpBaseHeadItem* row = list_.CurrentRow()) {
      const QRect r = list_.RowRect(row);
      EXPECT_TRUE(list_.viewport()->rect().contains(r)) << "scrolled into view";
      const QPoint corner =
          list_.viewport()->mapToGlobal(QPoint(row->Level() * TzpHeadList::kIndent, r.bottom()));
      EXPECT_NEAR(c.menu->pos().y(), corner.y(), 1) << "below the row, not at the pointer";
      EXPECT_NEAR(c.menu->pos().x(), corner.x(), 10);
    }
    c.menu->hide();
  }
  shown.clear();
  // A context-menu event with the Mouse reason shows no menu.
  QContextMenuEvent byMouse(QContextMenuEvent::Mouse, QPoint(40, 40), list_.mapToGlobal(QPoint(40, 40)));
  QCoreApplication::sendEvent(&list_, &byMouse);
  EXPECT_TRUE(shown.empty()) << "the pointer's menu comes with the right button's release";
}

TEST_F(Tree, FocusFrameOnlyWhileFocused) {
  list_.SelectItem("b");
  // Counts kFocusFrame pixels along the top line of b's row; the frame appears only while the list
  // has the focus.
  auto framePixels = [&] {
    const QImage shot = list_.viewport()->grab().toImage();
    const QRect r = list_.RowRect(list_.GetItem("b"));
    int n = 0;
    for (int x = r.left(); x <= r.right(); ++x)
      n += QColor(shot.pixel(x, r.top())) == TzpHeadList::kFocusFrame;
    return n;
  };
  list_.show();
  EXPECT_EQ(framePixels(), 0);
  // The focus comes from activating the window; showing alone does not give it.
  Focus(list_);
  EXPECT_GT(framePixels(), 10);
  list_.clearFocus();
  EXPECT_EQ(framePixels(), 0);
}

// ---- painting ---------------------------------------------------------------------------------

// A 300 x 200 list with groups g0..g2 of 12 items each (g<i>-<j>, with a head picture), in insertion
// order. Its scroll bar is always there and it takes no focus, so nothing but its rows repaints it.
struct RowsList {
  static constexpr int kGroups = 3;
  static constexpr int kItems = 12;

  RowsList() {
    list.SetSortType(stNone);
    list.setFocusPolicy(Qt::NoFocus);
    list.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list.resize(300, 200);
    for (int g = 0; g < kGroups; ++g) {
      const std::string id = "g" + std::to_string(g);
      TzpHeadGroup* group = list.Add(std::make_unique<TzpHeadGroup>(id, id));
      for (int i = 0; i < kItems; ++i) {
        const std::string item = id + "-" + std::to_string(i);
        // Items are added with both flags false, each with the HEAD.1 picture.
        group->AddItem(Item(item, item), false, false)->SetPictureName("HEAD.1");
      }
    }
  }
  // The scroll range the rows need, from the geometry rather than asked of the list (asking lays
  // the rows out).
  int ExpectedScrollMax(int items) const {
    const int height = 1 + kGroups * (TzpHeadList::kGroupHeight + TzpHeadList::kRowGap) +
                       items * (TzpHeadList::kLargeRowHeight + TzpHeadList::kRowGap);
    return height - list.viewport()->height();
  }
  // What the screen shows of the viewport: the window's backing store, not a new paint.
  QImage Screen() const {
    const QPoint at = list.viewport()->mapTo(&list, QPoint(0, 0));
    const QSize size = list.viewport()->size();
    // grabWindow reads the native window's pixels over the viewport's area, offset by the
    // viewport's place inside the list, so a stale paint shows up as stale pixels.
    return list.screen()
        ->grabWindow(list.winId(), at.x(), at.y(), size.width(), size.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
  }

  TzpHeadList list;
};

// Changes repaint the viewport once a frame, and only when they change what it shows; the scroll
// range follows all the same.
TEST(TzpHeadList, ChangesArePaintedOnceAFrameAndOnlyWhereShown) {
  RowsList rows;
  TzpHeadList& list = rows.list;
  // Counting starts before show, and the tests read paints.count before and after each change.
  ZpPaintCounter paints(list.viewport());
  list.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
  QScrollBar* bar = list.verticalScrollBar();
  // Kept in step with additions and deletions so that ExpectedScrollMax follows them.
  int items = RowsList::kGroups * RowsList::kItems;
  // The scroll range is the barrier: the frame that sets it has also painted or not.
  auto laidOut = [&] {
    return QTest::qWaitFor([&] { return bar->maximum() == rows.ExpectedScrollMax(items); });
  };
  ASSERT_TRUE(laidOut());

  // A shown row changed many times over: painted once, by the frame.
  int before = paints.count;
  // Fifty caption changes to a shown row, all before the event loop runs.
  for (int i = 0; i < 50; ++i) list.GetItem("g0-1")->SetCaption("caption " + std::to_string(i));
  ASSERT_TRUE(QTest::qWaitFor([&] { return paints.count > before; }));
  EXPECT_EQ(paints.count, before + 1);

  // Below the viewport: rows added, removed, greyed and renamed.
  before = paints.count;
  TzpHeadGroup* last = list.GetGroup("g2");
  // These items go into g2, below the viewport, yet the scroll range still has to grow by five
  // rows.
  for (int i = 0; i < 5; ++i) last->AddItem(Item("new" + std::to_string(i), "new"), true, true);
  items += 5;
  ASSERT_TRUE(laidOut());
  // g0's twelve large rows already fill the 200-pixel view, so g1's rows start below it.
  for (int i = 0; i < 30; ++i)
    list.GetItem("g1-" + std::to_string(i % RowsList::kItems))->SetGrey(i % 2 == 0);
  list.GetItem("g2-3")->SetCaption("renamed");
  ASSERT_TRUE(list.Delete("g2-4"));
  --items;
  ASSERT_TRUE(laidOut());
  EXPECT_EQ(paints.count, before) << "nothing shown changed";

  // A shown row going: painted.
  ASSERT_TRUE(list.Delete("g0-0"));
  --items;
  ASSERT_TRUE(laidOut());
  // Deleting the top shown row moves every shown row up, so exactly one paint follows.
  EXPECT_EQ(paints.count, before + 1);
}

// However rows change, the screen ends up showing what a new paint of the same rows shows: a twin
// list gets the same changes and is painted anew, and compared with what the first one's window
// shows. Nothing paints the first list but itself.
TEST(TzpHeadList, ScreenFollowsEveryChangeOfTheShownRows) {
  // Both lists get each change. The twin is never shown and is painted anew by grab, giving the
  // reference for what the first list's screen must show.
  RowsList shown, twin;
  shown.list.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown.list));
  struct Step {
    const char* name;
    std::function<void(TzpHeadList&)> change;
    // Steps marked false change only rows outside the viewport, so the screen is not expected to
    // differ at first.
    bool shows = true;  // changes what the viewport shows
  };
  const Step steps[] = {
      // The first frame paints anyway: Qt painted the list when it was shown.
      {"a shown item is renamed", [](TzpHeadList& l) { l.GetItem("g0-0")->SetCaption("Andy"); }},
      {"a shown item goes grey", [](TzpHeadList& l) { l.GetItem("g0-1")->SetGrey(true); }},
      {"a shown item gets a signature", [](TzpHeadList& l) { l.GetItem("g0-2")->SetSignature("在开会"); }},
      {"a shown item is deleted", [](TzpHeadList& l) { l.Delete("g0-0"); }},
      {"items below the viewport change", [](TzpHeadList& l) { l.GetItem("g2-5")->SetGrey(true); }, false},
      {"scrolled to the end of the first group", [](TzpHeadList& l) { l.ScrollTo(0, 450); }},
      // A frame's paint after Qt's, which makes the next frame compare the rows it shows.
      {"another shown item is renamed", [](TzpHeadList& l) { l.GetItem("g0-10")->SetCaption("Bob"); }},
      // The new item may well get the memory, and so the address, of the one it replaces.
      {"the last item of a group replaced by a new one",
       [](TzpHeadList& l) {
         l.Delete("g0-11");
         l.GetGroup("g0")->AddItem(Item("x", "x"));
       }},
      {"scrolled below the first group", [](TzpHeadList& l) { l.ScrollTo(0, 700); }},
      {"an item added above the viewport",
       [](TzpHeadList& l) { l.GetGroup("g0")->AddItem(Item("top", "top")); }},
      {"an item above the viewport deleted", [](TzpHeadList& l) { l.Delete("top"); }},
      {"a group above the viewport folded", [](TzpHeadList& l) { l.GetGroup("g0")->SetExpanded(false); }},
      {"a shown group folded", [](TzpHeadList& l) { l.GetGroup("g1")->SetExpanded(false); }},
      {"small pictures", [](TzpHeadList& l) { l.SetShowSmallPic(true); }},
      {"no group headers", [](TzpHeadList& l) { l.SetShowGroup(false); }},
      {"a new-message mark on the last row", [](TzpHeadList& l) { l.GetItem("g2-11")->SetNewMsg(true); }},
      {"cleared", [](TzpHeadList& l) { l.Clear(); }},
  };
  // The twin at the first list's scroll position, pulled back when its frame finds less content.
  auto painted = [&] {
    // ScrollTo may clamp the twin, so the position is copied from the first list each time.
    twin.list.ScrollTo(0, shown.list.ScrollY());
    return twin.list.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change(shown.list);
    step.change(twin.list);
    if (step.shows) {
      // Comparing before the event loop runs makes sure the step really changes the screen, so the
      // wait below proves a repaint rather than passing from the start.
      ASSERT_NE(shown.Screen(), painted()) << "the step changes what the viewport shows";
    }
    // Waits until the first list's screen matches a fresh paint of the twin.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown.Screen() == painted(); }));
  }
}

// ---- accessibility ----------------------------------------------------------------------------

QStringList Names(QAccessibleInterface* list) {
  // Names of all accessible children, in child order.
  QStringList names;
  for (int i = 0; i < list->childCount(); ++i) names << list->child(i)->text(QAccessible::Name);
  return names;
}

// There is one accessible child per shown row, headers included, named by caption; each child is
// the same interface on every call.
TEST_F(Tree, AccessibleRowsFollowTheShownRows) {
  list_.setAccessibleName(QStringLiteral("联系人"));
  list_.GetItem("a")->SetSignature("在开会");
  list_.show();
  QAccessibleInterface* acc = QAccessible::queryAccessibleInterface(&list_);
  ASSERT_NE(acc, nullptr);
  EXPECT_EQ(acc->role(), QAccessible::List);
  EXPECT_EQ(acc->text(QAccessible::Name), QStringLiteral("联系人"));
  EXPECT_EQ(Names(acc), QStringList({"first", "a", "b", "c", "sub", "d", "e", "second", "f"}));
  for (int i = 0; i < acc->childCount(); ++i) {
    QAccessibleInterface* row = acc->child(i);
    EXPECT_EQ(row, acc->child(i)) << "one interface per row";
    EXPECT_EQ(acc->indexOfChild(row), i);
    EXPECT_EQ(row->parent(), acc);
    EXPECT_EQ(row->role(), QAccessible::ListItem);
  }
  QAccessibleInterface* a = acc->child(1);
  QAccessibleInterface* b = acc->child(2);
  // The Description carries the signature; groups and items without one return an empty string.
  EXPECT_EQ(a->text(QAccessible::Description), QStringLiteral("在开会"));
  EXPECT_EQ(b->text(QAccessible::Description), QString());
  EXPECT_EQ(acc->child(0)->text(QAccessible::Description), QString()) << "a group has no signature";
  // The interface reads the item at each call, so a new caption shows without asking for the child
  // again.
  list_.GetItem("a")->SetCaption("Andy");
  EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Andy"));

  // An offline item says so before its signature; its name stays the caption.
  list_.GetItem("a")->SetGrey(true);
  // Going grey puts a fixed offline text before the signature in the Description, two spaces
  // between them; coming back online removes it.
  list_.GetItem("b")->SetGrey(true);
  EXPECT_EQ(a->text(QAccessible::Description), QStringLiteral("离线  在开会"));
  EXPECT_EQ(b->text(QAccessible::Description), QStringLiteral("离线"));
  EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Andy"));
  list_.GetItem("b")->SetSignature("出差");
  EXPECT_EQ(b->text(QAccessible::Description), QStringLiteral("离线  出差"));
  list_.GetItem("a")->SetGrey(false);
  list_.GetItem("b")->SetGrey(false);
  EXPECT_EQ(a->text(QAccessible::Description), QStringLiteral("在开会"));
  EXPECT_EQ(b->text(QAccessible::Description), QStringLiteral("出差"));

  // Geometry: the row's place on the screen; a row scrolled out is offscreen.
  const QPoint origin = list_.viewport()->mapToGlobal(QPoint(0, 0));
  // The row rect in screen coordinates: as wide as the viewport, 52 high, 28 pixels below the
  // viewport's top, where a sits.
  EXPECT_EQ(a->rect(), QRect(origin + QPoint(0, 28), QSize(list_.viewport()->width(), 52)));
  EXPECT_EQ(acc->childAt(origin.x() + 5, origin.y() + 90), acc->child(2));
  // 120 pixels show only the first rows, so the g2 header, child 7 at content y 320, is offscreen.
  list_.resize(300, 120);
  EXPECT_FALSE(a->state().offscreen);
  EXPECT_TRUE(acc->child(7)->state().offscreen);
  list_.resize(300, 500);

  // Folding a group: its rows leave the children; their interfaces stay valid but hidden.
  QAccessibleInterface* d = acc->child(5);
  // Folding s1 removes d and e from the children; d's interface stays valid but reports invisible
  // and has no index.
  sub_->SetExpanded(false);
  EXPECT_EQ(Names(acc), QStringList({"first", "Andy", "b", "c", "sub", "second", "f"}));
  EXPECT_TRUE(d->isValid());
  EXPECT_TRUE(d->state().invisible);
  EXPECT_EQ(acc->indexOfChild(d), -1);
  // Group children report expandable together with expanded or collapsed; an item is not
  // expandable.
  QAccessible::State folded = acc->child(4)->state();
  EXPECT_TRUE(folded.expandable && folded.collapsed && !folded.expanded);
  QAccessible::State open = acc->child(0)->state();
  EXPECT_TRUE(open.expandable && open.expanded && !open.collapsed);
  EXPECT_FALSE(a->state().expandable);
}

// Selection and focus states follow the list's item and group selections.
TEST_F(Tree, AccessibleSelectionAndFocusStates) {
  QAccessibleInterface* acc = QAccessible::queryAccessibleInterface(&list_);
  QAccessibleInterface* b = acc->child(2);
  QAccessibleInterface* g2 = acc->child(7);
  QAccessibleInterface* f = acc->child(8);
  EXPECT_TRUE(b->state().selectable);
  EXPECT_FALSE(b->state().selected);
  list_.SelectItem("b");
  EXPECT_TRUE(b->state().selected);
  EXPECT_FALSE(b->state().focused) << "the list has no focus";
  Focus(list_);
  EXPECT_TRUE(b->state().focused);
  EXPECT_EQ(acc->focusChild(), b);
  // End makes f current and selected, deselecting b. Up makes g2 current and the selected group,
  // while f stays the selected item.
  Key(list_, Qt::Key_End);
  Key(list_, Qt::Key_Up);
  EXPECT_TRUE(g2->state().selected && g2->state().focused);
  EXPECT_FALSE(b->state().selected);
  EXPECT_TRUE(f->state().selected) << "item and group selections are independent";
  EXPECT_FALSE(f->state().focused);
  list_.SetMultiSelect(true);
  EXPECT_TRUE(acc->state().multiSelectable);
}

TEST_F(Tree, AccessibleActionsActAsTheMouseDoes) {
  list_.show();
  std::vector<std::string> events;
  list_.OnItemSelected = [&](TzpHeadItem* i) { events.push_back("sel " + i->ID()); };
  list_.OnItemDblClick = [&](TzpHeadItem* i) { events.push_back("dbl " + i->ID()); };
  list_.OnGroupDblClick = [&](TzpHeadGroup* g) { events.push_back("gdbl " + g->ID()); };
  QMenu item;
  item.addAction(QStringLiteral("x"));
  list_.SetItemMenu(&item);
  QAccessibleInterface* acc = QAccessible::queryAccessibleInterface(&list_);
  // Child 3 is item c, child 4 the s1 header; only the group row offers the toggle action.
  QAccessibleActionInterface* c = acc->child(3)->actionInterface();
  QAccessibleActionInterface* s1 = acc->child(4)->actionInterface();
  ASSERT_TRUE(c && s1);
  EXPECT_EQ(c->actionNames().value(0), TzpHeadList::kActivateAction) << "the default action comes first";
  EXPECT_FALSE(c->actionNames().contains(QAccessibleActionInterface::toggleAction()));
  EXPECT_TRUE(s1->actionNames().contains(QAccessibleActionInterface::toggleAction()));

  // Activation is queued, so nothing fires until processEvents. On an item it selects and
  // double-clicks as the mouse does; on a group it fires only the group event and selects the
  // group.
  c->doAction(TzpHeadList::kActivateAction);
  EXPECT_TRUE(events.empty()) << "actions run from the event loop, after the call";
  QCoreApplication::processEvents();
  s1->doAction(TzpHeadList::kActivateAction);
  QCoreApplication::processEvents();
  EXPECT_EQ(events, (std::vector<std::string>{"sel c", "dbl c", "gdbl s1"}));
  EXPECT_TRUE(sub_->Expanded()) << "activating a group does not fold it";
  EXPECT_EQ(list_.GetSelectedGroup(), sub_);

  // Toggle folds the group.
  s1->doAction(QAccessibleActionInterface::toggleAction());
  QCoreApplication::processEvents();
  EXPECT_FALSE(sub_->Expanded());

  // Show-menu selects the row, a, and shows the item menu.
  acc->child(1)->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
  QCoreApplication::processEvents();
  EXPECT_TRUE(item.isVisible());
  EXPECT_EQ(list_.GetSelectedID(), "a");
  item.hide();
}

// Deleting a row invalidates its interface and empties its name and actions. Its pending
// activation then does nothing, and its cache ID is freed.
TEST_F(Tree, AccessibleRowOfADeletedItemTurnsInvalid) {
  std::vector<std::string> events;
  list_.OnItemDblClick = [&](TzpHeadItem* i) { events.push_back("dbl " + i->ID()); };
  QAccessibleInterface* acc = QAccessible::queryAccessibleInterface(&list_);
  QAccessibleInterface* b = acc->child(2);
  QAccessibleInterface* e = acc->child(6);
  const QAccessible::Id bId = QAccessible::uniqueId(b);
  const QAccessible::Id eId = QAccessible::uniqueId(e);
  list_.SelectItem("b");

  b->actionInterface()->doAction(TzpHeadList::kActivateAction);  // pending when the item goes
  ASSERT_TRUE(list_.Delete("b"));
  // Clearing s1 removes e as well.
  sub_->Clear();
  EXPECT_FALSE(b->isValid());
  EXPECT_TRUE(b->state().invalid);
  EXPECT_EQ(b->text(QAccessible::Name), QString());
  EXPECT_TRUE(b->actionInterface()->actionNames().isEmpty());
  EXPECT_EQ(acc->indexOfChild(b), -1);
  EXPECT_FALSE(e->isValid());
  EXPECT_EQ(Names(acc), QStringList({"first", "a", "c", "sub", "second", "f"}));

  QCoreApplication::processEvents();
  EXPECT_TRUE(events.empty()) << "the pending action of a deleted row does nothing";
  EXPECT_EQ(QAccessible::accessibleInterface(bId), nullptr) << "deleted from the cache";
  EXPECT_EQ(QAccessible::accessibleInterface(eId), nullptr);
  // Child 2 is now an interface for c.
  EXPECT_NE(acc->child(2), nullptr);
  EXPECT_EQ(acc->child(2)->text(QAccessible::Name), QStringLiteral("c"));
}

// 10000 items under one group give 10001 rows, and destroying the list removes their interfaces
// from QAccessible's cache.
TEST(TzpHeadList, AccessibleRowsGoWithTheirList) {
  auto list = std::make_unique<TzpHeadList>();
  TzpHeadGroup* g = list->Add(std::make_unique<TzpHeadGroup>("g", "group"));
  // Items are added with both flags false.
  for (int i = 0; i < 10000; ++i) g->AddItem(Item("u" + std::to_string(i), "user"), false, false);
  QAccessibleInterface* acc = QAccessible::queryAccessibleInterface(list.get());
  EXPECT_EQ(acc->childCount(), 10001);
  const QAccessible::Id id = QAccessible::uniqueId(acc->child(5000));
  list.reset();
  EXPECT_EQ(QAccessible::accessibleInterface(id), nullptr);
}

}  // namespace
