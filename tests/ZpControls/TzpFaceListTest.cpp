/*
 * Checks the face picker grid: which names it accepts, how its 31-pixel cells fill columns fitted
 * to the viewport width, hit-testing, hover animation and clicks, keyboard navigation, painting,
 * and its accessibility interface. The FaceGrid fixture fills a 450 x 252 grid with every face and
 * records each chosen face in chosen_. Its Mouse and Key helpers deliver synthetic events through
 * QCoreApplication::sendEvent, so the handlers have run by the time they return. Results are read
 * back through the list's accessors, viewport screenshots and QAccessible interfaces, with
 * CellRect in content coordinates and Centre turning them into viewport ones.
 */
#include "ZpControls/ZpIM/TzpFaceList.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QMovie>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include "ZpControls/TzpResource.h"

namespace {

// Upper bound for the QTest::qWaitFor loops that wait for the focus or for calls queued on the
// event loop.
constexpr int kWaitMs = 5000;
// 450 wide without a scroll bar: 14 columns.
constexpr int kWidth = 450;
const QColor kCellWhite(Qt::white);
// Fill of the hovered cell, compared pixel for pixel with the viewport grab.
const QColor kSelectedFill(230, 241, 252);

// A grid of every face, 450 x 252, no vertical bar, shown.
class FaceGrid : public ::testing::Test {
 protected:
  // The scroll bar is switched off so the viewport keeps the full 450 pixels; 252 pixels show
  // eight whole 31-pixel rows, which the page-key cases rely on.
  FaceGrid() {
    list_.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_.resize(kWidth, 252);
    // Names "0" to "114": the grid holds 115 faces, so the last row, row 8, holds only faces 112
    // to 114.
    for (int i = 0; i < TzpFaceList::kFaceCount; ++i) list_.Add(QString::number(i));
    list_.OnItemSelected = [this](const QString& face) { chosen_ << face; };
    list_.show();
    // EXPECT rather than ASSERT because a constructor cannot return early; the grabs and
    // mapToGlobal calls in the tests need an exposed window.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&list_));
  }

  // The buttons-held state carries the button only on a press, as a real press would. The event
  // goes to the viewport, where the scroll area takes its mouse input, with the global position
  // mapped from the viewport.
  void Mouse(QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::NoButton) {
    QMouseEvent e(type, QPointF(at), list_.viewport()->mapToGlobal(QPointF(at)), button,
                  type == QEvent::MouseButtonPress ? button : Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list_.viewport(), &e);
  }
  void Key(int key) {
    QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(&list_, &e);
  }
  // The centre of a face's cell in viewport coordinates.
  QPoint Centre(int index) const {
    // Subtracting the scroll offset turns content coordinates into viewport ones: after scrolling
    // one row (31), cell 16 at content (62, 31) has its centre at viewport (77, 15).
    return list_.CellRect(index).center() - QPoint(list_.ScrollX(), list_.ScrollY());
  }
  // The first QLabel child of the viewport. A null result means no animation label exists at all,
  // which the tests read as the animation having stopped.
  QLabel* Animation() const { return list_.viewport()->findChild<QLabel*>(); }

  TzpFaceList list_;
  QStringList chosen_;
};

// IsFaceName and Add must agree: only canonical decimal numbers from 0 to 114 count, with no
// leading zeros, sign, spaces or path parts. Add appends accepted names in order, so the last
// accepted one is at added - 1.
TEST(TzpFaceList, OnlyTheSkinsDecimalFaceNamesAreTaken) {
  const struct {
    const char* name;
    bool face;
  } cases[] = {
      {"0", true},       {"7", true},     {"114", true}, {"115", false},  {"-1", false},
      {"01", false},     {"007", false},  {"", false},   {"1a", false},   {" 3", false},
      {"FACE.3", false}, {"../3", false}, {"3/", false}, {"1000", false}, {"+5", false},
  };
  TzpFaceList list;
  int added = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString name = QString::fromUtf8(c.name);
    EXPECT_EQ(TzpFaceList::IsFaceName(name), c.face);
    EXPECT_EQ(list.Add(name), c.face);
    if (c.face) ++added;
    // ASSERT, because the FaceAt index checked below depends on this running count.
    ASSERT_EQ(list.Count(), added);
    if (c.face) {
      EXPECT_EQ(list.FaceAt(added - 1), name);
    }
  }
  // Digits of other scripts are no face names either.
  EXPECT_FALSE(list.Add(QStringLiteral("٣")));
  // A full-width digit, also outside ASCII.
  EXPECT_FALSE(list.Add(QStringLiteral("３")));
  EXPECT_EQ(list.Count(), added);
}

TEST_F(FaceGrid, CellsFollowTheWidth) {
  ASSERT_EQ(list_.viewport()->width(), kWidth);
  // 450 / 31 = 14.5, so there are 14 whole columns, the last one ending at x 433. Cell 114 = 8 *
  // 14 + 2 lands in column 2 of row 8, at (62, 248).
  EXPECT_EQ(list_.Columns(), 14);
  const struct {
    int index;
    QRect cell;
  } cells[] = {
      {0, {0, 0, 31, 31}},   {1, {31, 0, 31, 31}},     {13, {403, 0, 31, 31}},
      {14, {0, 31, 31, 31}}, {114, {62, 248, 31, 31}},
  };
  for (const auto& c : cells) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(list_.CellRect(c.index), c.cell);
  }
  // ceil(115 / 14) rows + 1.
  EXPECT_EQ(list_.ContentSize().height(), 9 * 31 + 1);
  // Nine rows need 280 pixels, more than the 252 shown, so the vertical range is not empty.
  EXPECT_GT(list_.verticalScrollBar()->maximum(), 0) << "the full set does not fit";

  list_.resize(100, 252);
  // 100 / 31 gives 3 columns; cell 4 is in row 1, column 1, and 115 faces need ceil(115 / 3) = 39
  // rows.
  EXPECT_EQ(list_.Columns(), 3);
  EXPECT_EQ(list_.CellRect(4), QRect(31, 31, 31, 31));
  EXPECT_EQ(list_.ContentSize().height(), 39 * 31 + 1);
}

// FindItemAt takes content coordinates and answers -1 outside every cell. x 434 is just past
// column 13 (403 + 31), (93, 253) is column 3 of row 8, where a face 115 would be, and negative or
// far-off points miss too.
TEST_F(FaceGrid, HitTesting) {
  const struct {
    int x, y, index;
  } cases[] = {
      {0, 0, 0},      {30, 30, 0},   {31, 0, 1},  {433, 5, 13}, {434, 5, -1},  {0, 31, 14},
      {67, 253, 114}, {93, 253, -1}, {-1, 5, -1}, {5, -1, -1},  {5, 5000, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(list_.FindItemAt(c.x, c.y), c.index);
  }
}

// Hovering starts an animated label inset 4 pixels into the cell, 24 x 24. With no scrolling,
// content and viewport coordinates coincide, so CellRect is compared directly.
TEST_F(FaceGrid, HoverAnimatesAndAClickChooses) {
  Mouse(QEvent::MouseMove, Centre(16));
  EXPECT_EQ(list_.Hovered(), 16);
  ASSERT_NE(Animation(), nullptr);
  EXPECT_TRUE(Animation()->isVisible());
  EXPECT_EQ(Animation()->geometry(), QRect(list_.CellRect(16).topLeft() + QPoint(4, 4), QSize(24, 24)));
  ASSERT_NE(Animation()->movie(), nullptr);
  EXPECT_TRUE(Animation()->movie()->isValid()) << "the face's GIF is loaded";

  // The hovered cell has the selected background; others the plain one.
  const QImage shot = list_.viewport()->grab().toImage();
  // Two pixels inside the cell, to stay off its border line.
  EXPECT_EQ(shot.pixelColor(list_.CellRect(16).topLeft() + QPoint(2, 2)), kSelectedFill);
  EXPECT_EQ(shot.pixelColor(list_.CellRect(17).topLeft() + QPoint(2, 2)), kCellWhite);

  Mouse(QEvent::MouseButtonPress, Centre(16), Qt::LeftButton);
  EXPECT_EQ(chosen_, QStringList{QStringLiteral("16")});
  Mouse(QEvent::MouseButtonPress, Centre(17), Qt::RightButton);
  EXPECT_EQ(chosen_.size(), 1) << "only the left button chooses";
  // x 440 lies in the unused strip to the right of the 14 columns, where FindItemAt answers -1.
  Mouse(QEvent::MouseButtonPress, QPoint(440, 5), Qt::LeftButton);
  EXPECT_EQ(chosen_.size(), 1) << "outside the columns";

  // Leave clears the hover and deletes the label rather than only hiding it.
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(list_.viewport(), &leave);
  EXPECT_EQ(list_.Hovered(), -1);
  EXPECT_EQ(Animation(), nullptr) << "leaving stops the animation";

  Mouse(QEvent::MouseMove, Centre(5));
  ASSERT_NE(Animation(), nullptr);
  // A hide and show cycle resets the hover as well, so no label outlives the hidden period.
  list_.hide();
  list_.show();
  EXPECT_EQ(list_.Hovered(), -1) << "hiding forgets the face under the mouse";
  EXPECT_EQ(Animation(), nullptr);
}

TEST_F(FaceGrid, TheHighlightFollowsTheCursorAfterAWheelStep) {
  // Four rows high, so the content can scroll.
  list_.resize(kWidth, 4 * 31);
  const QPoint at = Centre(2);
  Mouse(QEvent::MouseMove, at);
  ASSERT_EQ(list_.Hovered(), 2);
  QWheelEvent wheel(QPointF(at), list_.viewport()->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, -120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  // A wheel delta of -120 is one notch downwards. The list scrolls one 31-pixel row while the
  // pointer stays put, so the face under it becomes 2 + 14 = 16, and the label follows to content
  // y 31, minus the scroll of 31, plus the 4-pixel inset.
  QCoreApplication::sendEvent(list_.viewport(), &wheel);
  ASSERT_EQ(list_.ScrollY(), 31) << "one notch scrolls one cell row";
  EXPECT_EQ(list_.Hovered(), 16);
  ASSERT_NE(Animation(), nullptr);
  EXPECT_EQ(Animation()->pos(), list_.CellRect(16).topLeft() + QPoint(4, -31 + 4));
}

// Each case starts from SetCurrent and checks the current face and that its cell lies in view.
// Down and Up move by 14 only when the target exists: 100 + 14 = 114 moves, 110 + 14 = 124 does
// not, so 110 stays. A page is the eight whole visible rows: 1 + 8 * 14 = 113, and back again.
TEST_F(FaceGrid, Keyboard) {
  const struct {
    const char* what;
    int start;
    std::vector<int> keys;
    int current;
  } cases[] = {
      {"first key makes the first face current", -1, {Qt::Key_Right}, 0},
      {"right", 0, {Qt::Key_Right, Qt::Key_Right}, 2},
      {"left stops at the first", 1, {Qt::Key_Left, Qt::Key_Left}, 0},
      {"down by a row", 3, {Qt::Key_Down}, 17},
      {"up by a row", 17, {Qt::Key_Up}, 3},
      {"up on the first row stays", 3, {Qt::Key_Up}, 3},
      {"down stays on the last row", 110, {Qt::Key_Down}, 110},
      {"down into the short last row", 100, {Qt::Key_Down}, 114},
      {"right wraps into the next row", 13, {Qt::Key_Right}, 14},
      {"end", 5, {Qt::Key_End}, 114},
      {"home", 50, {Qt::Key_Home}, 0},
      {"page down by the visible rows", 1, {Qt::Key_PageDown}, 1 + 8 * 14},
      {"page up by the visible rows", 113, {Qt::Key_PageUp}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    list_.SetCurrent(c.start);
    for (int key : c.keys) Key(key);
    EXPECT_EQ(list_.Current(), c.current);
    const QRect cell = list_.CellRect(list_.Current());
    EXPECT_TRUE(list_.VisibleRect().contains(cell)) << "the current face is scrolled into view";
  }
  // Moving the current face never chooses one; Return and Space each choose the current face once.
  EXPECT_TRUE(chosen_.isEmpty());
  list_.SetCurrent(20);
  Key(Qt::Key_Return);
  Key(Qt::Key_Space);
  EXPECT_EQ(chosen_, (QStringList{QStringLiteral("20"), QStringLiteral("20")}));
}

// A separate grid of three faces, 64 pixels high.
TEST_F(FaceGrid, PaintsFacesAndFillerCells) {
  TzpFaceList small;
  small.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  small.resize(kWidth, 64);
  // Faces keep insertion order, not numeric order, so face 0 lands in cell 1.
  for (const char* f : {"5", "0", "9"}) small.Add(QString::fromLatin1(f));
  small.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&small));
  const QImage shot = small.viewport()->grab().toImage();
  // The still picture of face 0 from the resources; both images are converted to RGB32 so that
  // only colours are compared.
  const QImage still =
      TzpResource::Instance().GetPicture(QStringLiteral("FACE.0.FIXED"), QStringLiteral("BMP"));
  ASSERT_FALSE(still.isNull());
  const QImage drawn = shot.copy(QRect(small.CellRect(1).topLeft() + QPoint(4, 4), QSize(24, 24)));
  EXPECT_EQ(drawn.convertToFormat(QImage::Format_RGB32), still.convertToFormat(QImage::Format_RGB32))
      << "face 0 is the second cell";
  // Two rows of cell backgrounds: 64 * 14 / 31 = 28 cells, three faces and 25 fillers.
  const QColor border(220, 228, 236);
  // Cell 27 is the last filler of the second row: border colour at its corner, white inside.
  EXPECT_EQ(shot.pixelColor(small.CellRect(27).topLeft()), border);
  EXPECT_EQ(shot.pixelColor(small.CellRect(27).topLeft() + QPoint(5, 5)), kCellWhite);
  EXPECT_EQ(small.Count(), 3);

  // An empty grid is filled with cell backgrounds only.
  small.Clear();
  // After Clear the grid still paints filler backgrounds, from cell 0 on.
  const QImage empty = small.viewport()->grab().toImage();
  EXPECT_EQ(empty.pixelColor(small.CellRect(0).topLeft()), border);
  EXPECT_EQ(empty.pixelColor(small.CellRect(1).topLeft() + QPoint(10, 10)), kCellWhite);
}

// The list is a List with one ListItem child per face, named by the face string; indexOfChild and
// parent invert child, and child answers null past the last face.
TEST_F(FaceGrid, AccessibleFaces) {
  list_.setAccessibleName(QStringLiteral("表情"));
  QAccessibleInterface* acc = QAccessible::queryAccessibleInterface(&list_);
  ASSERT_NE(acc, nullptr);
  EXPECT_EQ(acc->role(), QAccessible::List);
  EXPECT_EQ(acc->text(QAccessible::Name), QStringLiteral("表情"));
  ASSERT_EQ(acc->childCount(), TzpFaceList::kFaceCount);
  for (int i : {0, 13, 114}) {
    SCOPED_TRACE(i);
    QAccessibleInterface* face = acc->child(i);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::ListItem);
    EXPECT_EQ(face->text(QAccessible::Name), QString::number(i));
    EXPECT_EQ(acc->indexOfChild(face), i);
    EXPECT_EQ(face->parent(), acc);
  }
  EXPECT_EQ(acc->child(115), nullptr);
  // A face found by its place on the screen.
  QAccessibleInterface* at = acc->childAt(list_.viewport()->mapToGlobal(Centre(15)).x(),
                                          list_.viewport()->mapToGlobal(Centre(15)).y());
  // childAt takes global screen coordinates, hence the mapping from the viewport.
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(at->text(QAccessible::Name), QStringLiteral("15"));
  EXPECT_EQ(at->rect(), QRect(list_.viewport()->mapToGlobal(list_.CellRect(15).topLeft()), QSize(31, 31)));
  EXPECT_FALSE(acc->child(0)->state().offscreen);
  // Four rows at scroll 0 leave row 8, where face 114 sits, out of view, so its child reports
  // offscreen.
  list_.resize(kWidth, 4 * 31);
  EXPECT_TRUE(acc->child(114)->state().offscreen) << "the last row is scrolled out";

  // Focus and selection follow the current face.
  list_.setFocus();
  // The focus arrives through the window system, so it is awaited rather than assumed.
  ASSERT_TRUE(QTest::qWaitFor([this] { return list_.hasFocus(); }, kWaitMs));
  // The current face maps to both selected and focused, and focusChild returns that same child.
  list_.SetCurrent(3);
  EXPECT_TRUE(acc->child(3)->state().selected);
  EXPECT_TRUE(acc->child(3)->state().focused);
  EXPECT_FALSE(acc->child(4)->state().selected);
  EXPECT_EQ(acc->focusChild(), acc->child(3));

  // The default action chooses, from the event loop.
  QAccessibleActionInterface* action = acc->child(42)->actionInterface();
  ASSERT_NE(action, nullptr);
  EXPECT_TRUE(action->actionNames().contains(TzpFaceList::kActivateAction));
  // doAction only queues the choice; the wait below spins the event loop until it has run.
  action->doAction(TzpFaceList::kActivateAction);
  EXPECT_TRUE(chosen_.isEmpty()) << "not inside the call";
  ASSERT_TRUE(QTest::qWaitFor([this] { return !chosen_.isEmpty(); }, kWaitMs));
  EXPECT_EQ(chosen_, QStringList{QStringLiteral("42")});

  // Cleared faces go invalid; an action queued before the clear does nothing.
  QAccessibleInterface* old = acc->child(7);
  // Queued before Clear. The probe queued afterwards lets the event loop run, and chosen_ still
  // holding one entry shows that the stale action chose nothing, not even the re-added face 7.
  old->actionInterface()->doAction(TzpFaceList::kActivateAction);
  list_.Clear();
  EXPECT_FALSE(old->isValid());
  EXPECT_EQ(acc->childCount(), 0);
  list_.Add(QStringLiteral("7"));
  bool probed = false;
  QMetaObject::invokeMethod(
      &list_, [&probed] { probed = true; }, Qt::QueuedConnection);
  ASSERT_TRUE(QTest::qWaitFor([&probed] { return probed; }, kWaitMs));
  EXPECT_EQ(chosen_.size(), 1);
}

}  // namespace
