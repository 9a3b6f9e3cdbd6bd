/*
 * Drives TCommBaseForm through real widget calls and synthetic mouse events, then checks its
 * caption buttons, maximise and restore, hover states, panel layout and painted frame. Each test
 * builds its own form, gives it a size and shows it before reading button rects or states.
 * Expected button sizes and pixel colours come from the same resource pictures the form draws, so
 * the checks follow the artwork rather than fixed pixel sizes.
 */
#include "ZpControls/TCommBaseForm.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QScreen>

#include "ZpControls/TzpPanel.h"
#include "ZpControls/TzpResource.h"

namespace {

constexpr int kW = 400;
constexpr int kH = 300;

// The size of a named resource picture, used as the expected size of the matching button.
QSize PictureSize(const char* name) {
  return TzpResource::Instance().GetPicture(QString::fromLatin1(name)).size();
}

// Sent synchronously with sendEvent, so the state can be checked on the next line; with no button
// held the move counts as hover.
void Move(QWidget* w, QPoint at) {
  QMouseEvent e(QEvent::MouseMove, at, w->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::NoButton,
                Qt::NoModifier);
  QCoreApplication::sendEvent(w, &e);
}

// Only a press is sent, with no release, so these tests expect a button to act on the press alone.
void Press(QWidget* w, QPoint at) {
  QMouseEvent e(QEvent::MouseButtonPress, at, w->mapToGlobal(QPointF(at)), Qt::LeftButton, Qt::LeftButton,
                Qt::NoModifier);
  QCoreApplication::sendEvent(w, &e);
}

TEST(TCommBaseForm, SystemButtonsPerBorderStyle) {
  struct Case {
    TzpBorderStyle style;
    bool close, max, mini;
  };
  // Only the sizeable and single styles get max and mini; the dialog and tool window styles keep
  // just close, and bsNone has no buttons.
  const Case cases[] = {{bsSizeable, true, true, true},      {bsSingle, true, true, true},
                        {bsDialog, true, false, false},      {bsToolWindow, true, false, false},
                        {bsSizeToolWin, true, false, false}, {bsNone, false, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.style));
    TCommBaseForm form(nullptr, c.style);
    form.resize(kW, kH);
    form.show();
    EXPECT_EQ(form.SysButtonState(sbClose), c.close ? TCommBaseForm::kNormal : TCommBaseForm::kAbsent);
    EXPECT_EQ(form.SysButtonState(sbMax), c.max ? TCommBaseForm::kNormal : TCommBaseForm::kAbsent);
    EXPECT_EQ(form.SysButtonState(sbMini), c.mini ? TCommBaseForm::kNormal : TCommBaseForm::kAbsent);
    // Restore is absent on a form of normal size whatever its style.
    EXPECT_EQ(form.SysButtonState(sbRestore), TCommBaseForm::kAbsent);
    if (c.close) {
      const QRect close = form.SysButtonRect(sbClose);
      // Close sits at the top, 5 pixels in from the right edge: a 20-pixel-wide picture in a
      // 400-wide form starts at x 375.
      EXPECT_EQ(close.topLeft(), QPoint(kW - 5 - close.width(), 0));
      EXPECT_EQ(close.size(), PictureSize("SYSBUTTON.CLOSE.NORMAL"));
    }
    if (c.max) {
      const QRect close = form.SysButtonRect(sbClose);
      const QRect max = form.SysButtonRect(sbMax);
      const QRect mini = form.SysButtonRect(sbMini);
      // Buttons are packed with no gap, each one's right edge one pixel left of the next one's
      // left.
      EXPECT_EQ(max.right() + 1, close.left());
      EXPECT_EQ(mini.right() + 1, max.left());
      EXPECT_EQ(max.top(), 0);
      EXPECT_EQ(max.size(), PictureSize("SYSBUTTON.MAX.NORMAL"));
      EXPECT_EQ(mini.size(), PictureSize("SYSBUTTON.MINI.NORMAL"));
    }
  }
}

TEST(TCommBaseForm, MaximisedKeepsTheTaskBarAndShowsRestore) {
  TCommBaseForm form;
  form.setGeometry(50, 60, kW, kH);
  form.show();
  const QRect normal = form.geometry();
  const QRect maxRect = form.SysButtonRect(sbMax);

  form.Maximize();
  const QRect work = form.screen()->availableGeometry();
  EXPECT_TRUE(form.IsMaximized());
  // Maximised, the form matches the screen's available area in x, y and width, and is one pixel
  // shorter.
  EXPECT_EQ(form.geometry(), QRect(work.left(), work.top(), work.width(), work.height() - 1));
  EXPECT_EQ(form.SysButtonState(sbMax), TCommBaseForm::kAbsent);
  EXPECT_EQ(form.SysButtonState(sbRestore), TCommBaseForm::kNormal);
  EXPECT_EQ(form.SysButtonRect(sbRestore).size(), PictureSize("SYSBUTTON.RESTORE.NORMAL"));
  // right() is the last pixel inside the rect, so close still ends 5 pixels in from the new width.
  EXPECT_EQ(form.SysButtonRect(sbClose).right(), form.width() - 5 - 1);
  EXPECT_NE(form.SysButtonRect(sbRestore).left(), maxRect.left()) << "laid out at the new width";

  // The restore button brings the old geometry back.
  Press(&form, form.SysButtonRect(sbRestore).center());
  EXPECT_FALSE(form.IsMaximized());
  // normal was read after show, so the restored geometry must match what the form actually had,
  // not only what was requested.
  EXPECT_EQ(form.geometry(), normal);
  EXPECT_EQ(form.SysButtonState(sbMax), TCommBaseForm::kNormal);
  EXPECT_EQ(form.SysButtonState(sbRestore), TCommBaseForm::kAbsent);
}

TEST(TCommBaseForm, HoverAndClose) {
  TCommBaseForm form;
  form.resize(kW, kH);
  form.show();
  Move(&form, form.SysButtonRect(sbClose).center());
  EXPECT_EQ(form.SysButtonState(sbClose), TCommBaseForm::kHover);
  EXPECT_EQ(form.SysButtonState(sbMax), TCommBaseForm::kNormal);
  Move(&form, form.SysButtonRect(sbMini).center());
  EXPECT_EQ(form.SysButtonState(sbClose), TCommBaseForm::kNormal);
  EXPECT_EQ(form.SysButtonState(sbMini), TCommBaseForm::kHover);
  // A Leave event clears the hover state of every button.
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(&form, &leave);
  EXPECT_EQ(form.SysButtonState(sbMini), TCommBaseForm::kNormal);
  Press(&form, form.SysButtonRect(sbClose).center());
  // A press on close hides the form.
  EXPECT_FALSE(form.isVisible());
}

TEST(TCommBaseForm, PanelsFrameAndOutline) {
  TCommBaseForm form;
  form.resize(kW, kH);
  form.show();
  // The caption band takes the top 30 rows, the tool band the next 60 and the master panel the
  // rest, all inset 2 pixels at the sides: at 400 by 300 the master panel is 396 by 208 at (2,
  // 90).
  EXPECT_EQ(form.plTopicTool->geometry(), QRect(2, 30, kW - 4, 60));
  EXPECT_EQ(form.plMaster->geometry(), QRect(2, 90, kW - 4, kH - 92));
  // The mask cuts the corners: (0, 0) and the bottom-right pixel lie outside it, while (2, 0) on
  // the top edge lies inside.
  EXPECT_FALSE(form.mask().contains(QPoint(0, 0)));
  EXPECT_FALSE(form.mask().contains(QPoint(kW - 1, kH - 1)));
  EXPECT_TRUE(form.mask().contains(QPoint(2, 0)));
  EXPECT_TRUE(form.mask().contains(QPoint(kW / 2, kH / 2)));

  // The frame and bands come from FORM.COMM: edges stretched, the picture's inner part unscaled
  // at the right end and its first inner column stretched over the rest.
  const QImage pic = TzpResource::Instance().GetPicture(QStringLiteral("FORM.COMM"));
  // The picture must be narrower than the window so shift is positive; a 300-wide picture gives
  // shift 100, so window x 280 is compared with picture x 180.
  ASSERT_LT(pic.width(), kW);
  const int shift = kW - pic.width();
  const QImage shot = form.grab().toImage();
  auto same = [&](QPoint window, QPoint picture) {
    EXPECT_EQ(QColor(shot.pixel(window)).rgb(), QColor(pic.pixel(picture)).rgb())
        << window.x() << "," << window.y() << " vs " << picture.x() << "," << picture.y();
  };
  same({0, kH / 2}, {0, pic.height() / 2});
  same({kW - 1, kH / 2}, {pic.width() - 1, pic.height() / 2});
  same({kW / 2, kH - 1}, {pic.width() / 2, pic.height() - 1});
  // Window x 20 falls in the stretched first inner column, which has the colour of picture x 2.
  same({20, 12}, {2, 12});                  // caption band, left part
  same({280, 12}, {280 - shift, 12});       // caption band, right part
  same({20, 30 + 40}, {2, 30 + 40});        // tool band, left part
  same({300, 30 + 40}, {300 - shift, 70});  // tool band, right part
}

TEST(TCommBaseForm, DerivedFormsCanRepaintTheToolBandPlainly) {
  TCommBaseForm form(nullptr, bsToolWindow);
  // With OnDraw cleared and a colour set, the tool band paints a plain fill instead of the
  // FORM.COMM picture.
  form.plTopicTool->OnDraw = nullptr;
  form.plTopicTool->SetColor(Qt::white);
  form.plTopicTool->SetDragsWindow(false);
  form.resize(264, 200);
  form.show();
  const QImage shot = form.plTopicTool->grab().toImage();
  // (100, 30) is in the panel's own coordinates, so it samples that plain fill.
  EXPECT_EQ(QColor(shot.pixel(100, 30)), QColor(Qt::white));
}

}  // namespace
