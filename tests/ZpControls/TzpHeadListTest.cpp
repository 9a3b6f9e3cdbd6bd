#include "ZpControls/ZpIM/TzpHeadList.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMenu>
#include <QMouseEvent>
#include <set>

namespace {

std::unique_ptr<TzpHeadItem> Item(const std::string& id, const std::string& caption, int index = 0,
                                  bool grey = false, double time = 0) {
  auto item = std::make_unique<TzpHeadItem>(id, caption, index);
  item->SetGrey(grey);
  item->SetDateTime(time);
  return item;
}

std::vector<std::string> Ids(const TzpHeadGroup& g) {
  std::vector<std::string> out;
  for (int i = 0; i < g.GetItemCount(); ++i) out.push_back(g.GetItem(i)->ID());
  return out;
}

void SendMouse(TzpHeadList& list, QEvent::Type type, Qt::MouseButton button, int y,
               Qt::KeyboardModifiers mods = Qt::NoModifier) {
  const QPointF at(40, y - list.ScrollY());
  QMouseEvent e(type, at, list.viewport()->mapToGlobal(at), button,
                type == QEvent::MouseButtonRelease ? Qt::NoButton : button, mods);
  QCoreApplication::sendEvent(list.viewport(), &e);
}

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
  list.GetItem("p")->SetGrey(true);  // going offline moves it behind the online ones
  EXPECT_EQ(Ids(*g), (std::vector<std::string>{"q", "p"}));
}

// Two top-level groups, the first with three items and a subgroup of two; the second with one.
class Tree : public ::testing::Test {
 protected:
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
    for (int y = 0; y < list_.ContentHeight() + 60; ++y) {
      const TzpBaseHeadItem* n = list_.FindItemAt(y);
      if (n && (seen.empty() || seen.back() != n->ID())) seen.push_back(n->ID());
    }
    return seen;
  }

  TzpHeadList list_;
  TzpHeadGroup* first_ = nullptr;
  TzpHeadGroup* sub_ = nullptr;
  TzpHeadGroup* second_ = nullptr;
};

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
  EXPECT_EQ(list_.FindItemAt(79), list_.GetItem("a"));
  EXPECT_EQ(list_.FindItemAt(80), list_.GetItem("b"));
  EXPECT_EQ(list_.FindItemAt(list_.ContentHeight()), nullptr);
  EXPECT_EQ(HitOrder(), (std::vector<std::string>{"g1", "a", "b", "c", "s1", "d", "e", "g2", "f"}));

  sub_->SetExpanded(false);
  EXPECT_EQ(HitOrder(), (std::vector<std::string>{"g1", "a", "b", "c", "s1", "g2", "f"}));
  first_->SetExpanded(false);
  EXPECT_EQ(HitOrder(), (std::vector<std::string>{"g1", "g2", "f"}));
  EXPECT_EQ(list_.FindItemAt(28), second_);
  EXPECT_EQ(list_.RowTop(list_.GetItem("a")), -1);
}

TEST_F(Tree, LookupsAndDeletion) {
  EXPECT_EQ(list_.GetGroup("s1"), sub_) << "found depth first below the top level";
  EXPECT_EQ(list_.GetGroup("g2"), second_);
  EXPECT_EQ(list_.GetGroup("nope"), nullptr);
  EXPECT_EQ(list_.GetItem("e")->Level(), 2);
  EXPECT_EQ(sub_->Level(), 1);

  // A repeated ID: the item added last is found; deleting it uncovers the earlier one.
  TzpHeadItem* first = list_.GetItem("a");
  TzpHeadItem* again = second_->AddItem(Item("a", "again"));
  EXPECT_EQ(list_.GetItem("a"), again);
  EXPECT_TRUE(list_.Delete("a"));
  EXPECT_EQ(list_.GetItem("a"), first);

  const int height = list_.ContentHeight();
  const int items = first_->GetItemCount() + second_->GetItemCount() + sub_->GetItemCount();
  EXPECT_FALSE(list_.Delete("unknown"));
  EXPECT_EQ(list_.ContentHeight(), height);
  EXPECT_EQ(first_->GetItemCount() + second_->GetItemCount() + sub_->GetItemCount(), items);

  list_.SetSelected(list_.GetItem("d"));
  EXPECT_TRUE(list_.Delete("d"));
  EXPECT_EQ(list_.GetSelected(), nullptr) << "a deleted item is no longer selected";
  sub_->Clear();
  EXPECT_EQ(list_.GetItem("e"), nullptr);
  EXPECT_TRUE(list_.Delete(second_));
  EXPECT_EQ(list_.GetItem("f"), nullptr);
  EXPECT_EQ(list_.GetGroupCount(), 1);
}

TEST_F(Tree, Selection) {
  EXPECT_EQ(list_.GetSelectedID(), "");
  EXPECT_EQ(list_.GetSelectedGroupID(), "");
  EXPECT_TRUE(list_.SelectFirstItem());
  EXPECT_EQ(list_.GetSelectedID(), "a");
  EXPECT_EQ(list_.GetSelectedGroupID(), "g1") << "the selected item's group when no group is selected";
  EXPECT_TRUE(list_.SelectItem("e"));
  EXPECT_FALSE(list_.GetItem("a")->Selected());
  EXPECT_EQ(list_.GetSelectedGroupID(), "s1");
  list_.SetSelectedGroupByID("g2");
  EXPECT_EQ(list_.GetSelectedGroupID(), "g2");
  EXPECT_EQ(list_.GetSelectedID(), "e") << "item and group selections are independent";
  EXPECT_FALSE(list_.SelectItem("zz"));

  list_.SetMultiSelect(true);
  list_.GetItem("b")->SetSelected(true);
  EXPECT_EQ(list_.GetSelections().size(), 2u);
  list_.SetMultiSelect(false);
  EXPECT_EQ(list_.GetSelections().size(), 1u);
  EXPECT_EQ(list_.GetSelectedID(), "b");
}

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

  SendMouse(list_, QEvent::MouseButtonPress, Qt::LeftButton, 90);
  SendMouse(list_, QEvent::MouseButtonRelease, Qt::LeftButton, 90);
  SendMouse(list_, QEvent::MouseButtonDblClick, Qt::LeftButton, 90);
  EXPECT_EQ(list_.GetSelectedID(), "b");

  // Double click on a group header: toggled by each press, so expanded again, and the group's
  // event fires although an item is selected.
  SendMouse(list_, QEvent::MouseButtonPress, Qt::LeftButton, 330);
  EXPECT_FALSE(second_->Expanded());
  SendMouse(list_, QEvent::MouseButtonDblClick, Qt::LeftButton, 330);
  EXPECT_TRUE(second_->Expanded());
  EXPECT_EQ(list_.GetSelectedGroup(), second_);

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
  SendMouse(list_, QEvent::MouseButtonPress, Qt::LeftButton, 40);
  SendMouse(list_, QEvent::MouseButtonPress, Qt::LeftButton, 140, Qt::ControlModifier);
  EXPECT_EQ(list_.GetSelections().size(), 2u);
  SendMouse(list_, QEvent::MouseButtonDblClick, Qt::LeftButton, 140, Qt::ControlModifier);
  EXPECT_EQ(batches, (std::vector<std::string>{"ac"}));
  SendMouse(list_, QEvent::MouseButtonPress, Qt::LeftButton, 90);
  EXPECT_EQ(list_.GetSelections().size(), 1u) << "without the modifier the others are deselected";
}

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

TEST_F(Tree, RowColours) {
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

}  // namespace
