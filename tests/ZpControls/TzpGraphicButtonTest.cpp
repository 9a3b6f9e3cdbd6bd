/*
 * Checks the picture a graphic button paints when it is normal, hovered, pressed and disabled, the
 * offset of a pressed picture, how large pictures are stretched, the frames of transparent
 * buttons, and the room the drop-down arrow takes. Make builds each button over a known solid
 * background. Enter and Mouse send synthetic events at (3, 3) straight to the widget, and Shot
 * grabs it in RGB32 so that whole images can be compared with ==.
 */
#include "ZpControls/TzpGraphicButton.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <memory>

#include "ZpControls/TzpResource.h"

namespace {

const QColor kBg(153, 193, 238);

class GraphicButton : public ::testing::Test {
 protected:
  // autoFillBackground with the Window role set to kBg makes every pixel the picture leaves
  // uncovered kBg, which the reference render in the stretching test repeats.
  std::unique_ptr<TzpGraphicButton> Make(const QString& picture, QSize size, bool transparent = false) {
    auto b = std::make_unique<TzpGraphicButton>();
    QPalette pal = b->palette();
    pal.setColor(QPalette::Window, kBg);
    b->setPalette(pal);
    b->setAutoFillBackground(true);
    b->SetBitmapName(picture);
    b->SetTransparent(transparent);
    b->resize(size);
    b->show();
    return b;
  }
  static void Enter(QWidget* w) {
    QEnterEvent e(QPointF(3, 3), QPointF(3, 3), w->mapToGlobal(QPointF(3, 3)));
    QCoreApplication::sendEvent(w, &e);
  }
  static void Mouse(QWidget* w, QEvent::Type type) {
    // The buttons-held state includes the left button only on a press; a release reports none.
    QMouseEvent e(type, QPointF(3, 3), w->mapToGlobal(QPointF(3, 3)), Qt::LeftButton,
                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
  }
  static QImage Shot(QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

// With no hover picture the hovered shot equals the normal one. The default press shift is 2
// pixels down, so rows 2 to 59 of the pressed shot match rows 0 to 57 of the normal one.
TEST_F(GraphicButton, OnlyBitmapNameShowsTheSamePictureMovedWhilePressed) {
  auto b = Make(QStringLiteral("BILL.OK"), QSize(60, 60));
  const QImage normal = Shot(b.get());
  Enter(b.get());
  ASSERT_TRUE(b->Hovered());
  EXPECT_EQ(Shot(b.get()), normal) << "no hover picture: the normal one";
  Mouse(b.get(), QEvent::MouseButtonPress);
  ASSERT_TRUE(b->Pressed());
  const QImage pressed = Shot(b.get());
  EXPECT_NE(pressed, normal);
  EXPECT_EQ(pressed.copy(0, 2, 60, 58), normal.copy(0, 0, 60, 58)) << "2 pixels down";
  Mouse(b.get(), QEvent::MouseButtonRelease);
  EXPECT_EQ(Shot(b.get()), normal);

  // pressedLeftRight shifts by (1, 1); pressedNone is then refused, and the previous style and
  // offset stay.
  b->SetPressedStyle(pressedLeftRight);
  Mouse(b.get(), QEvent::MouseButtonPress);
  EXPECT_EQ(Shot(b.get()).copy(1, 1, 59, 59), normal.copy(0, 0, 59, 59)) << "1 right, 1 down";
  Mouse(b.get(), QEvent::MouseButtonRelease);
  b->SetPressedStyle(pressedNone);
  EXPECT_EQ(b->PressedStyle(), pressedLeftRight) << "pressedNone is refused";
  EXPECT_EQ(b->PressedOffset(), QPoint(1, 1));
}

TEST_F(GraphicButton, HoverAndPressedPictures) {
  auto b = Make(QStringLiteral("BILL.OK"), QSize(60, 60));
  b->SetHoveredBitmapName(QStringLiteral("BILL.SAVE"));
  b->SetPressedBitmapName(QStringLiteral("BILL.CANCEL"));
  b->SetPressedBitmapName(QString());  // ignored
  EXPECT_EQ(b->PressedBitmapName(), QStringLiteral("BILL.CANCEL"));
  const QImage normal = Shot(b.get());
  Enter(b.get());
  const QImage hovered = Shot(b.get());
  Mouse(b.get(), QEvent::MouseButtonPress);
  const QImage pressed = Shot(b.get());
  EXPECT_NE(hovered, normal);
  // Comparing after undoing the 2-pixel shift shows that the pressed shot has its own picture, not
  // a shifted copy of the hovered or normal one.
  EXPECT_NE(pressed.copy(0, 2, 60, 58), hovered.copy(0, 0, 60, 58));
  EXPECT_NE(pressed.copy(0, 2, 60, 58), normal.copy(0, 0, 60, 58));
  // Leave ends both the press and the hover, and the normal picture returns.
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(b.get(), &leave);
  EXPECT_FALSE(b->Pressed());
  EXPECT_FALSE(b->Hovered());
  EXPECT_EQ(Shot(b.get()), normal);
}

// A 40 x 40 picture on a 30 x 30 button. Two reference renders over kBg tell stretching to the
// button apart from drawing at its own size centred, which would crop 5 pixels on each side.
TEST_F(GraphicButton, LargePictureIsStretchedOverTheButton) {
  const QImage head = TzpResource::Instance().GetPicture(QStringLiteral("HEAD.1"));
  ASSERT_EQ(head.size(), QSize(40, 40));
  auto b = Make(QStringLiteral("HEAD.1"), QSize(30, 30));
  const QImage shot = Shot(b.get());

  auto render = [&](const QRect& target) {
    QImage out(30, 30, QImage::Format_RGB32);
    out.fill(kBg);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, head);
    return out;
  };
  // Mean over all pixels of the summed absolute red, green and blue differences, from 0 to 765;
  // both images are 30 x 30.
  auto difference = [](const QImage& a, const QImage& b) {
    long sum = 0;
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x) {
        const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
        sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
      }
    return double(sum) / (a.width() * a.height());
  };
  EXPECT_LT(difference(shot, render(QRect(0, 0, 30, 30))), 8.0);
  EXPECT_GT(difference(shot, render(QRect(-5, -5, 40, 40))), 30.0) << "not drawn at its own size";
}

TEST_F(GraphicButton, DisabledShowsGreyAndNoFrame) {
  // A transparent button: hovering draws a frame, seen at the left-edge pixel (0, 30).
  auto b = Make(QStringLiteral("BILL.OK"), QSize(60, 60), true);
  const QImage plain = Shot(b.get());
  Enter(b.get());
  const QImage framed = Shot(b.get());
  ASSERT_NE(framed.pixel(0, 30), plain.pixel(0, 30)) << "the hover frame shows while enabled";

  b->setEnabled(false);
  ASSERT_TRUE(b->Hovered()) << "still under the mouse";
  const QImage disabled = Shot(b.get());
  // A button disabled without ever being hovered; equality with it shows that the hovered,
  // disabled one draws no frame.
  auto fresh = Make(QStringLiteral("BILL.OK"), QSize(60, 60), true);
  fresh->setEnabled(false);
  EXPECT_EQ(disabled, Shot(fresh.get())) << "no frame although hovered";
  EXPECT_EQ(disabled.pixel(0, 30), plain.pixel(0, 30));

  // Where the enabled picture is plainly green, the disabled one is grey.
  int probed = 0;
  // Pixels that are clearly green in the enabled shot must come out with equal red, green and
  // blue; requiring more than 100 of them keeps the check from passing with none.
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 60; ++x) {
      const QColor c(plain.pixel(x, y));
      if (c.green() > c.red() + 80 && c.green() > c.blue() + 40) {
        const QColor g(disabled.pixel(x, y));
        EXPECT_TRUE(g.red() == g.green() && g.green() == g.blue()) << x << "," << y;
        ++probed;
      }
    }
  EXPECT_GT(probed, 100);
}

// Without a pressed picture, pressing a transparent button keeps the hover frame colour at (0,
// 20). With one, the press gets a frame of its own, different from both the hover frame and no
// frame.
TEST_F(GraphicButton, TransparentWithoutPressedPictureKeepsTheHoverFrameWhilePressed) {
  auto plain = Make(QStringLiteral("IMMAIN.ICON.TOOL"), QSize(40, 40), true);
  const QRgb none = Shot(plain.get()).pixel(0, 20);
  Enter(plain.get());
  const QRgb hover = Shot(plain.get()).pixel(0, 20);
  Mouse(plain.get(), QEvent::MouseButtonPress);
  const QRgb pressedHover = Shot(plain.get()).pixel(0, 20);
  EXPECT_NE(hover, none);
  EXPECT_EQ(pressedHover, hover);

  auto withPressed = Make(QStringLiteral("IMMAIN.ICON.TOOL"), QSize(40, 40), true);
  withPressed->SetPressedBitmapName(QStringLiteral("IMMAIN.ICON.HELP"));
  Enter(withPressed.get());
  Mouse(withPressed.get(), QEvent::MouseButtonPress);
  const QRgb press = Shot(withPressed.get()).pixel(0, 20);
  EXPECT_NE(press, hover) << "the press frame";
  EXPECT_NE(press, none);
}

TEST_F(GraphicButton, ArrowTakesElevenPixelsOnTheRight) {
  // With the arrow shown, an 11-pixel strip on the right holds it and the picture is centred in
  // the 29 pixels left; a pixel at the arrow's top must be dark.
  auto b = Make(QStringLiteral("IMSTATUS.ONLINE"), QSize(40, 24));
  const QImage without = Shot(b.get());
  b->SetShowArrow(true);
  const QImage with = Shot(b.get());
  const QImage arrow = TzpResource::Instance().GetPicture(QStringLiteral("BUTTON.ARROW.DOWN"));
  ASSERT_FALSE(arrow.isNull());
  const int ax = 40 - 11 - (11 - arrow.width()) / 2;
  const int ay = (24 - arrow.height()) / 2;
  const QColor tip(with.pixel(ax + arrow.width() / 2, ay));
  EXPECT_LT(tip.lightness(), 120) << "the dark arrow";
  EXPECT_NE(with.copy(0, 0, 29, 24), without.copy(0, 0, 29, 24))
      << "the picture is centred in 29 pixels, not 40";
}

}  // namespace
