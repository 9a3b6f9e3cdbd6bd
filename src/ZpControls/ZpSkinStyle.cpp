/*
 * Sets the application's look. A proxy over Fusion draws arrow and spin indicators as small filled
 * triangles and uses '*' as the password character. ZpSkinFont builds a font with a list of
 * fallback families, and the style sheet styles the Tzp widgets. ZpApplySkin installs the style,
 * the font and the sheet, in that order.
 */
#include "ZpControls/ZpSkinStyle.h"

#include <QApplication>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

namespace {

const QColor kArrowInk(46, 75, 110);
const QColor kArrowDisabled(169, 182, 196);

// Fusion with the skin's flat arrows and '*' as the password character.
class TzpSkinProxyStyle : public QProxyStyle {
 public:
  // The Fusion style comes from the factory and is passed to QProxyStyle, which takes ownership of
  // its base style.
  TzpSkinProxyStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* ret) const override {
    // Every other hint is answered by Fusion.
    if (hint == SH_LineEdit_PasswordCharacter) return '*';
    return QProxyStyle::styleHint(hint, option, widget, ret);
  }

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* p,
                     const QWidget* widget) const override {
    // The direction codes are 0 up, 1 down, 2 left and 3 right. Spin plus and minus are drawn as
    // up and down arrows; every other element is left to Fusion.
    int direction = -1;
    switch (element) {
      case PE_IndicatorArrowUp:
      case PE_IndicatorSpinUp:
      case PE_IndicatorSpinPlus:
        direction = 0;
        break;
      case PE_IndicatorArrowDown:
      case PE_IndicatorSpinDown:
      case PE_IndicatorSpinMinus:
        direction = 1;
        break;
      case PE_IndicatorArrowLeft:
        direction = 2;
        break;
      case PE_IndicatorArrowRight:
        direction = 3;
        break;
      default:
        QProxyStyle::drawPrimitive(element, option, p, widget);
        return;
    }
    // The triangle is 7 wide and 4 deep, centred on the option's rect. Centre (10,10) pointing up
    // gives (6.5,12), (13.5,12) and (10,8).
    const QPointF c = QRectF(option->rect).center();
    const qreal half = 3.5;
    const qreal depth = 4;
    QPolygonF tri;
    switch (direction) {
      case 0:
        tri << QPointF(c.x() - half, c.y() + depth / 2) << QPointF(c.x() + half, c.y() + depth / 2)
            << QPointF(c.x(), c.y() - depth / 2);
        break;
      case 1:
        tri << QPointF(c.x() - half, c.y() - depth / 2) << QPointF(c.x() + half, c.y() - depth / 2)
            << QPointF(c.x(), c.y() + depth / 2);
        break;
      case 2:
        tri << QPointF(c.x() + depth / 2, c.y() - half) << QPointF(c.x() + depth / 2, c.y() + half)
            << QPointF(c.x() - depth / 2, c.y());
        break;
      default:
        tri << QPointF(c.x() - depth / 2, c.y() - half) << QPointF(c.x() - depth / 2, c.y() + half)
            << QPointF(c.x() + depth / 2, c.y());
        break;
    }
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(Qt::NoPen);
    // A disabled state is drawn in the paler colour.
    p->setBrush((option->state & State_Enabled) ? kArrowInk : kArrowDisabled);
    p->drawPolygon(tri);
    p->restore();
  }
};

}  // namespace

QFont ZpSkinFont(int pixelSize, bool bold) {
  QFont font;
  // Qt tries the families in this order and falls back to the next one that is installed.
  font.setFamilies({QStringLiteral("SimSun"), QStringLiteral("Noto Sans CJK SC"),
                    QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Sans Serif")});
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  font.setStyleStrategy(QFont::PreferAntialias);
  return font;
}

const QString& ZpSkinStyleSheet() {
  // The sheet is built once, on the first call, and the same reference is returned after that.
  static const QString sheet = QStringLiteral(R"(
TzpEdit, TzpMemo {
  background: white; border: 1px solid #a9bfd6; border-radius: 2px; padding: 2px 4px;
  selection-background-color: #3a80d2;
}
TzpEdit:focus, TzpMemo:focus { border-color: #3a80d2; }
TzpEdit:disabled, TzpEdit:read-only, TzpMemo:read-only {
  background: #f2f5f8; color: #6a7580;
}
TzpComboBox QAbstractItemView {
  background: white; border: 1px solid #9db5cf; selection-background-color: #c1e1f8; selection-color: black;
}
TzpClickEdit { background: transparent; border: 1px solid transparent; padding: 1px 2px; }
TzpClickEdit:hover { border-color: #a9c6e8; }
TzpClickEdit[editing="true"] { background: white; border-color: #3a80d2; }
TzpSkinButton {
  min-height: 22px; padding: 1px 12px; border: 1px solid #8eaacb; border-radius: 3px;
  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #fdfeff, stop:1 #dde9f6);
}
TzpSkinButton:hover { border-color: #3a80d2; background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffffff, stop:1 #cfe3f8); }
TzpSkinButton:pressed { background: #c4daf2; padding-top: 2px; }
TzpSkinButton:disabled { color: #9aa4ae; border-color: #c3cfdc; background: #eef2f6; }
TzpSkinButton:default { border-color: #3a80d2; }
TzpGroupBox { border: 1px solid #c3d3e4; border-radius: 3px; margin-top: 8px; padding-top: 6px; }
TzpGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 3px; color: #2f5f9e; }
TzpTabCtrl { background: transparent; }
TzpTabCtrl::tab {
  min-width: 24px; padding: 4px 8px; margin-right: 1px; border: 1px solid transparent; border-bottom: none;
  border-top-left-radius: 3px; border-top-right-radius: 3px; color: #2f4d70;
}
TzpTabCtrl::tab:hover { background: #e6f1fc; }
TzpTabCtrl::tab:selected { background: white; border-color: #c3d3e4; }
TzpPopupMenu { background: white; border: 1px solid #9db5cf; padding: 2px; }
TzpPopupMenu::item { padding: 4px 20px 4px 24px; }
TzpPopupMenu::item:selected { background: #c1e1f8; color: black; }
TzpPopupMenu::item:disabled { color: #9aa4ae; }
TzpPopupMenu::separator { height: 1px; background: #d3dce6; margin: 3px 6px; }
)");
  return sheet;
}

void ZpApplySkin(QApplication& app) {
  // QApplication takes ownership of the style.
  app.setStyle(new TzpSkinProxyStyle);
  app.setFont(ZpSkinFont());
  // The sheet is applied over the proxy style, so its rules take precedence for the widgets they
  // name.
  app.setStyleSheet(ZpSkinStyleSheet());
}
