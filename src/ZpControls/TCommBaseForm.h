#pragma once
// The skinned base form of the program's windows: a frameless top-level window that draws its
// own 30-pixel title band and 2-pixel frame from the skin picture "FORM.COMM", skin system
// buttons (close, maximise or restore, minimise), a rounded 4 x 4 outline, and lays out a 60-pixel
// tool band plTopicTool (drags the window like a caption) over the white client panel plMaster.
// Derived windows put their controls on plTopicTool and plMaster. UI thread only.
#include <QImage>
#include <QWidget>
#include <array>

#include "ZpControls/Other/TzpWindowDrag.h"

class TzpPanel;

enum TzpBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TzpSysButton { sbClose, sbMax, sbMini, sbRestore };

class TCommBaseForm : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kCaptionHeight = 30;
  static constexpr int kFrameWidth = 2;
  static constexpr int kTopicHeight = 60;
  static constexpr int kButtonsRight = 5;  // gap between the close button and the right edge
  static constexpr int kResizeCorner = 8;
  static constexpr int kIconSize = 16;
  // Button states.
  static constexpr int kAbsent = 0;
  static constexpr int kNormal = 1;
  static constexpr int kHover = 2;

  explicit TCommBaseForm(QWidget* parent = nullptr, TzpBorderStyle style = bsSizeable);
  ~TCommBaseForm() override;

  TzpBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TzpBorderStyle style);

  // Maximised: the work area's width and height minus 1 at its top-left, so the task bar stays
  // visible. Restore returns to the geometry before. A window the window manager maximised
  // counts as maximised too.
  bool IsMaximized() const { return maximized_ || (windowState() & Qt::WindowMaximized); }
  void Maximize();
  void Restore();
  QRect MaximizedGeometry() const;

  // A system button's place (window coordinates) and state (kAbsent, kNormal, kHover). Maximise
  // is absent while maximised, restore while not.
  QRect SysButtonRect(TzpSysButton button) const;
  int SysButtonState(TzpSysButton button) const;

  TzpPanel* const plTopicTool;
  TzpPanel* const plMaster;

 protected:
  // Paints plTopicTool from the frame picture's rows below the caption band.
  virtual void plTopicToolDraw(QPainter& painter);
  // What a press on a system button does: close, maximise, restore or minimise the window.
  // The main window overrides it to hide into the tray instead.
  virtual void SysCommand(TzpSysButton button);

  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  // The three button places from the right: close, maximise-or-restore, minimise.
  enum Slot { kSlotClose, kSlotMax, kSlotMini, kSlots };
  struct Button {
    QRect rect;
    int state = kAbsent;
  };

  void LoadSkin();
  void LayoutButtons();
  int SlotAt(const QPoint& pos) const;
  Qt::Edges EdgesAt(const QPoint& pos) const;
  bool Sizeable() const;
  void ApplyWindowFlags();
  void ToggleMaximized();
  const QImage& SlotPicture(int slot) const;
  void PaintFrame(QPainter& p);

  TzpBorderStyle borderStyle_;
  bool skinLoaded_ = false;
  QImage frame_;
  // Normal and hover pictures per TzpSysButton.
  std::array<std::array<QImage, 2>, 4> sysPictures_;
  std::array<Button, kSlots> buttons_;
  bool maximized_ = false;
  QRect normalGeometry_;
  TzpWindowDrag drag_;
};
