#pragma once
// A plain panel of the skin: a background colour, a stretched skin picture or an OnDraw painter,
// and optionally caption behaviour (a press on the panel itself drags its window). UI thread only.
#include <QColor>
#include <QFrame>
#include <QImage>
#include <functional>

#include "ZpControls/Other/TzpWindowDrag.h"

class TzpPanel : public QFrame {
  Q_OBJECT

 public:
  explicit TzpPanel(QWidget* parent = nullptr);

  void SetColor(const QColor& colour);
  // A skin picture (PNG) stretched over the panel; empty for none.
  void SetPictureName(const QString& name);
  bool DragsWindow() const { return dragsWindow_; }
  void SetDragsWindow(bool drags) { dragsWindow_ = drags; }

  // Paints the background in place of the colour and picture when set.
  std::function<void(QPainter&)> OnDraw;

 signals:
  void DoubleClicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  QColor colour_;
  QImage picture_;
  bool dragsWindow_ = false;
  TzpWindowDrag drag_;
};
