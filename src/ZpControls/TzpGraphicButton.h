#pragma once
// The picture button of the program's forms: skin pictures for the normal, hover, pressed and
// disabled (grey) states, an optional caption and drop-down arrow and, in transparent mode, a
// hover or press frame drawn as a nine-part picture. Owns its pictures. UI thread only.
#include <QAbstractButton>
#include <QImage>
#include <QPixmap>
#include <QPoint>

enum TzpBitmapAlign { bmpAlignHoriz = 0, bmpAlignVert = 1, bmpAlignHorizRight = 2, bmpAlignOverlap = 3 };
// The third enumerator is spelt as the forms spell it.
enum TzpPressedStyle { pressedNone = 0, pressedLeftRight = 1, ressedTopBottom = 2 };

class TzpGraphicButton : public QAbstractButton {
  Q_OBJECT

 public:
  static constexpr int kArrowSpace = 11;
  static constexpr int kPictureMargin = 5;
  static constexpr int kFrameEdge = 5;

  explicit TzpGraphicButton(QWidget* parent = nullptr);

  const QString& BitmapName() const { return bitmapName_; }
  // Reloads the normal picture (an empty name leaves none).
  void SetBitmapName(const QString& name);
  const QString& PressedBitmapName() const { return pressedName_; }
  // An empty name is ignored.
  void SetPressedBitmapName(const QString& name);
  const QString& HoveredBitmapName() const { return hoveredName_; }
  void SetHoveredBitmapName(const QString& name);
  const QString& BitmapType() const { return bitmapType_; }
  // A new non-empty type reloads every named picture.
  void SetBitmapType(const QString& type);

  TzpBitmapAlign BitmapAlign() const { return align_; }
  void SetBitmapAlign(TzpBitmapAlign align);
  TzpPressedStyle PressedStyle() const { return pressedStyle_; }
  // pressedNone is refused: the style stays as it was.
  void SetPressedStyle(TzpPressedStyle style);
  QPoint PressedOffset() const { return pressedOffset_; }

  QString Caption() const { return text(); }
  void SetCaption(const QString& caption);
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool transparent);
  bool ShowArrow() const { return showArrow_; }
  void SetShowArrow(bool show);

  bool Hovered() const { return hovered_; }
  bool Pressed() const { return pressed_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QImage Load(const QString& name) const;
  const QImage& CurrentPicture();

  QString bitmapName_;
  QString pressedName_;
  QString hoveredName_;
  QString bitmapType_ = QStringLiteral("PNG");
  TzpBitmapAlign align_ = bmpAlignVert;
  TzpPressedStyle pressedStyle_ = ressedTopBottom;
  QPoint pressedOffset_{0, 2};
  bool transparent_ = false;
  bool showArrow_ = false;
  bool hovered_ = false;
  bool pressed_ = false;

  QImage normal_;
  QImage grey_;
  bool greyLoaded_ = false;
  QImage pressedPic_;
  QImage hoveredPic_;
  QPixmap frameHover_;
  QPixmap framePress_;
  QImage arrow_;
};
