// The face picker on a real client database: its layout, the most-used row and what choosing a
// face records. With ZPROV_SCREENSHOT_DIR set, the look test saves face-picker.png there.
#include "app/TfrmSelectFace.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>

#include "../storage/ZpClientDataFixture.h"
#include "ZpControls/ZpIM/TzpFaceList.h"

namespace {

constexpr int kWaitMs = 5000;

QStringList Faces(const TzpFaceList& list) {
  QStringList out;
  for (int i = 0; i < list.Count(); ++i) out << list.FaceAt(i);
  return out;
}

class TfrmSelectFaceTest : public ZpClientDataTest {
 protected:
  TfrmSelectFaceTest() : form(*data) {
    form.OnFaceChosen = [this](const QString& face) { chosen << face; };
  }

  void Show() {
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  }
  // A left click on a face of `list`, as the user makes it.
  static void Click(TzpFaceList* list, int index) {
    const QPoint at = list->CellRect(index).center() - QPoint(list->ScrollX(), list->ScrollY());
    QTest::mouseMove(list->viewport(), at);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  }
  void Choose(const QString& face) {
    Show();
    const int index = face.toInt();
    form.fsAll->SetCurrent(index);
    Click(form.fsAll, index);
    EXPECT_FALSE(form.isVisible()) << "choosing hides the picker";
  }

  TfrmSelectFace form;
  QStringList chosen;
};

TEST_F(TfrmSelectFaceTest, Layout) {
  Show();
  EXPECT_EQ(form.size(), QSize(450, 304));
  EXPECT_EQ(form.windowTitle(), QStringLiteral("选择表情"));
  EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(form.fsAll->geometry(), QRect(0, 0, 450, 252));
  EXPECT_EQ(form.fsMostUsed->geometry(), QRect(0, 272, 450, 32));
  EXPECT_EQ(form.lblUser->text(), QStringLiteral("最近使用表情"));
  EXPECT_LE(form.lblUser->geometry().bottom(), form.fsMostUsed->geometry().top());
  ASSERT_EQ(form.fsAll->Count(), TzpFaceList::kFaceCount);
  EXPECT_EQ(form.fsAll->FaceAt(0), QStringLiteral("0"));
  EXPECT_EQ(form.fsAll->FaceAt(114), QStringLiteral("114"));
  EXPECT_EQ(form.fsMostUsed->Columns(), 14) << "the most-used row holds all its faces";
  EXPECT_EQ(form.fsMostUsed->Count(), 0) << "a user who never chose a face";
  EXPECT_TRUE(form.fsAll->hasFocus());
  // Both grids are named for accessibility.
  EXPECT_EQ(QAccessible::queryAccessibleInterface(form.fsAll)->text(QAccessible::Name),
            QStringLiteral("表情"));
  EXPECT_EQ(QAccessible::queryAccessibleInterface(form.fsMostUsed)->text(QAccessible::Name),
            QStringLiteral("最近使用表情"));
}

TEST_F(TfrmSelectFaceTest, AFaceChosenThreeTimesLeadsTheMostUsedRow) {
  for (const char* face : {"8", "3", "20", "3", "8", "3"}) {
    SCOPED_TRACE(face);
    Choose(QString::fromLatin1(face));
  }
  EXPECT_EQ(chosen, (QStringList{"8", "3", "20", "3", "8", "3"}));
  Show();
  // 3 three times, 8 twice, 20 once.
  EXPECT_EQ(Faces(*form.fsMostUsed), (QStringList{"3", "8", "20"}));

  // A face from the most-used row counts as well; ties keep the order of first use.
  Click(form.fsMostUsed, 2);
  EXPECT_EQ(chosen.last(), QStringLiteral("20"));
  Show();
  EXPECT_EQ(Faces(*form.fsMostUsed), (QStringList{"3", "8", "20"}));
  Click(form.fsMostUsed, 2);
  Show();
  EXPECT_EQ(Faces(*form.fsMostUsed), (QStringList{"3", "20", "8"}));
  // The counts survive a restart.
  Reopen();
  EXPECT_EQ(data->LoadMostUsedFaces(TfrmSelectFace::kMostUsedCount),
            (std::vector<std::string>{"3", "20", "8"}));
}

TEST_F(TfrmSelectFaceTest, TheMostUsedRowHoldsAtMostFourteenFacesAndNoStrangeNames) {
  // Rows of another program version, or written by hand: only the skin's face names are shown.
  for (const char* face : {"../../x", "FACE.1", "007", "200"})
    for (int n = 0; n < 5; ++n) data->IncFaceUse(face);
  for (int i = 0; i < 20; ++i) data->IncFaceUse(std::to_string(i));
  Show();
  const QStringList shown = Faces(*form.fsMostUsed);
  EXPECT_EQ(shown, (QStringList{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}))
      << "the 14 most used, the strange names left out";
}

TEST_F(TfrmSelectFaceTest, KeyboardChoosesAndEscapeCloses) {
  Show();
  QTest::keyClick(form.fsAll, Qt::Key_Right);
  QTest::keyClick(form.fsAll, Qt::Key_Right);
  QTest::keyClick(form.fsAll, Qt::Key_Return);
  EXPECT_EQ(chosen, QStringList{QStringLiteral("2")});
  EXPECT_FALSE(form.isVisible());

  Show();
  QTest::keyClick(form.fsAll, Qt::Key_Escape);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(chosen.size(), 1) << "Escape chooses nothing";
  EXPECT_EQ(data->LoadMostUsedFaces(TfrmSelectFace::kMostUsedCount), std::vector<std::string>{"2"});
}

TEST_F(TfrmSelectFaceTest, AClickElsewhereClosesThePicker) {
  QWidget other;
  other.resize(200, 100);
  other.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
  Show();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitFor([this] { return !form.isVisible(); }, kWaitMs));
  EXPECT_TRUE(chosen.isEmpty());

  // Shown again, the picker reads the database again.
  data->IncFaceUse("33");
  Show();
  EXPECT_EQ(Faces(*form.fsMostUsed), QStringList{QStringLiteral("33")});
}

TEST_F(TfrmSelectFaceTest, Look) {
  for (const char* face : {"12", "12", "40", "7", "99"}) data->IncFaceUse(face);
  Show();
  // The mouse over a face of the full set: highlighted and animated.
  QTest::mouseMove(form.fsAll->viewport(), form.fsAll->CellRect(17).center());
  ASSERT_EQ(form.fsAll->Hovered(), 17);
  const QImage shot = form.grab().toImage();
  const QString dir = qEnvironmentVariable("ZPROV_SCREENSHOT_DIR");
  if (!dir.isEmpty()) {
    ASSERT_TRUE(shot.save(QDir(dir).filePath(QStringLiteral("face-picker.png"))));
  }
  // The most-used row shows its four faces, then empty cells to the right edge.
  const QRect row = form.fsMostUsed->geometry();
  const QColor white(Qt::white);
  EXPECT_NE(shot.pixelColor(row.topLeft() + form.fsMostUsed->CellRect(0).center()), white);
  EXPECT_EQ(shot.pixelColor(row.topLeft() + form.fsMostUsed->CellRect(13).center()), white);
  EXPECT_EQ(shot.pixelColor(row.topLeft() + form.fsMostUsed->CellRect(13).topLeft()), QColor(220, 228, 236));
  // Nothing is left unpainted right of the last column.
  const int strip = form.fsMostUsed->Columns() * TzpFaceList::kCellSize + 1;
  ASSERT_LT(strip, row.width());
  EXPECT_EQ(shot.pixelColor(row.left() + strip, row.top() + 10), white);
  const int allStrip = form.fsAll->Columns() * TzpFaceList::kCellSize + 1;
  if (allStrip < form.fsAll->viewport()->width()) {
    EXPECT_EQ(shot.pixelColor(allStrip, 10), white);
  }
  // The hovered cell has the highlight's fill.
  EXPECT_EQ(shot.pixelColor(form.fsAll->CellRect(17).topLeft() + QPoint(2, 2)), QColor(230, 241, 252));
}

}  // namespace
