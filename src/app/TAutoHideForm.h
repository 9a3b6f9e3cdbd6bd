#pragma once
// A stay-on-top window that docks to an edge of the work area when dragged near it and slides
// out of sight, leaving a 2-pixel strip, when the mouse leaves it; touching the strip slides it
// back. Slides are animations: nothing waits on the UI thread. UI thread.
#include <QPropertyAnimation>
#include <QTimer>

#include "ZpControls/TCommBaseForm.h"

class TAutoHideForm : public TCommBaseForm {
  Q_OBJECT

 public:
  enum Dock { kFree = 0, kTop = 1, kLeft = 2, kRight = 3, kBottom = 4 };
  static constexpr int kDockDistance = 20;  // the cursor this close to an edge docks there
  static constexpr int kHoverMs = 50;
  static constexpr int kLeaveMargin = 10;  // the mouse must leave the window by this much
  static constexpr int kStrip = 2;
  static constexpr int kSlideMs = 250;

  explicit TAutoHideForm(QWidget* parent = nullptr);

  // Docks to an edge or frees the window, as a drag ending there would.
  void DockTo(Dock dock);

 protected:
  void moveEvent(QMoveEvent* event) override;

 private:
  void CheckDock();
  void Hover();
  void Slide(bool out);
  QRect DockedRect(bool out) const;

  Dock dock_ = kFree;
  bool hidden_ = false;
  bool placing_ = false;  // our own moves are not drags
  QSize freeSize_;
  QTimer hover_;
  QPropertyAnimation slide_;
};
