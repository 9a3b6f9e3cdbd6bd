#pragma once
// The face grid: the skin's faces in 31-pixel cells, as many columns as the width holds, scrolled
// by rows. The face under the mouse is highlighted and plays its animation; a left click or Enter
// on a face chooses it (OnItemSelected with the face's name). The arrow keys move the current
// face, drawn highlighted while the grid has the focus. Only the skin's own face names ("0" to
// "114") are taken. Shows its faces to accessibility as list items named by the face's name
// (TzpFaceListAccessible). UI thread only.
#include <QAccessible>
#include <QColor>
#include <QImage>
#include <QPoint>
#include <QString>
#include <functional>
#include <vector>

#include "ZpControls/Other/TzpScrollControl.h"

class QLabel;

class TzpFaceList : public TzpScrollControl {
  Q_OBJECT

 public:
  // The skin holds faces "0" to kFaceCount - 1.
  static constexpr int kFaceCount = 115;
  // Cells are kCellSize apart; their background picture is kCellPicture square and overlaps the
  // next cell by one pixel. The face sits kFaceInset inside, kFaceSize square.
  static constexpr int kCellSize = 31;
  static constexpr int kCellPicture = 32;
  static constexpr int kFaceInset = 4;
  static constexpr int kFaceSize = 24;
  // Colour of the viewport outside the cells.
  static inline const QColor kEmptyArea{Qt::white};
  // Name of the accessible default action of a face: choosing it, as a click does.
  static inline const QString kActivateAction = QStringLiteral("activate");

  explicit TzpFaceList(QWidget* parent = nullptr);
  ~TzpFaceList() override;

  // Whether `name` is one of the skin's faces: a decimal number below kFaceCount, no leading zero.
  static bool IsFaceName(const QString& name);

  // Appends the face with its still picture; false (nothing added) for a name that is not a face.
  bool Add(const QString& name);
  // Removes every face.
  void Clear(bool repaint = true);

  int Count() const { return int(items_.size()); }
  // The name of the face at `index`; empty outside the list.
  QString FaceAt(int index) const;
  // Faces per row: the viewport's width / kCellSize, at least one.
  int Columns() const;
  // The cell of `index` in content coordinates, kCellSize square.
  QRect CellRect(int index) const;
  // The face whose cell holds the point (content coordinates), or -1.
  int FindItemAt(int x, int y) const;

  // The face under the mouse, or -1.
  int Hovered() const { return hovered_; }
  // The face the keyboard acts on, or -1.
  int Current() const { return current_; }
  // Makes a face current and scrolls it into view; -1: none.
  void SetCurrent(int index);
  // Chooses a face: OnItemSelected with its name. Nothing outside the list.
  void ChooseItem(int index);

  // A face was chosen by a click, Enter or the accessible action.
  std::function<void(const QString& face)> OnItemSelected;

 protected:
  void PaintFullWindow(QPainter& painter, const QRect& visible) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  friend class TzpFaceListAccessible;
  friend class TzpFaceCellAccessible;

  struct Item {
    QString name;
    QImage still;
  };

  void UpdateContentSize();
  // The face under a viewport point becomes the hovered one (or none), with its animation.
  void HoverAt(const QPoint& viewportPos);
  void SetHovered(int index);
  void StopAnimation();
  // The mouse left (or the grid hid): no face is hovered, no animation plays.
  void ForgetMouse();
  void RepaintCell(int index);
  bool MoveByKey(int key);

  // Accessibility (TzpFaceListAccessible.cpp): one interface per face, made on demand and
  // invalidated when the faces are cleared.
  QAccessibleInterface* CellInterface(int index);
  void ForgetCells();
  void NotifyCell(int index, QAccessible::Event what);
  void QueueChoose(int index);

  std::vector<Item> items_;
  QImage background_;
  QImage selectedBackground_;
  int hovered_ = -1;
  int current_ = -1;
  QPoint lastMouse_;                      // viewport coordinates of the last mouse move
  bool mouseInside_ = false;              // the mouse is over the viewport (moved there, not left since)
  QLabel* animation_ = nullptr;           // child of the viewport, only while a face is hovered
  std::vector<QAccessible::Id> cellIds_;  // by index; 0 where not made yet
  int generation_ = 0;  // counts Clear calls: a queued action of an older generation is dropped
};
