/*
 * Paints a frameless window's frame, caption band and system buttons from skin pictures loaded
 * once on first use, and handles the mouse itself. LayoutButtons places the buttons from the right
 * by border style and maximised state. Mouse moves update hover states and resize cursors, presses
 * run a system command or start a TzpWindowDrag move or resize, and releases end it. Maximising
 * sets the geometry to the screen work area and remembers the previous geometry.
 */
#include "ZpControls/TCommBaseForm.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QVBoxLayout>

#include "ZpControls/TzpPanel.h"
#include "ZpControls/TzpResource.h"
#include "ZpControls/ZpSkinStyle.h"

namespace {

const QColor kTopicColour(153, 193, 238);
constexpr int kPictureEdge = 2;  // frame columns and rows of FORM.COMM on each side
constexpr int kCaptionTextLeft = 22;

// Draws `rows` rows of the frame picture from srcTop into dest, across: when dest is wider than
// the picture's inner part, that part is drawn unscaled at the right end and its first column is
// stretched over the rest; otherwise the right-most part that fits is drawn.
void DrawBand(QPainter& p, const QImage& pic, int srcTop, int rows, const QRect& dest) {
  // inner is the picture without its two edge columns per side: a 100-wide picture gives 96, so a
  // 300-wide dest stretches column 2 over 204 pixels and copies columns 2..97 unscaled after it,
  // and a 50-wide dest copies columns 48..97.
  const int inner = pic.width() - 2 * kPictureEdge;
  // Nothing is drawn for zero rows, a picture with no inner part or an empty target.
  if (rows <= 0 || inner <= 0 || dest.isEmpty()) return;
  if (dest.width() > inner) {
    const int left = dest.width() - inner;
    p.drawImage(QRect(dest.left(), dest.top(), left, dest.height()), pic,
                QRect(kPictureEdge, srcTop, 1, rows));
    p.drawImage(QRect(dest.left() + left, dest.top(), inner, dest.height()), pic,
                QRect(kPictureEdge, srcTop, inner, rows));
  } else {
    p.drawImage(dest, pic, QRect(pic.width() - kPictureEdge - dest.width(), srcTop, dest.width(), rows));
  }
}

}  // namespace

TCommBaseForm::TCommBaseForm(QWidget* parent, TzpBorderStyle style)
    : QWidget(parent), plTopicTool(new TzpPanel(this)), plMaster(new TzpPanel(this)), borderStyle_(style) {
  setFont(ZpSkinFont());
  setMouseTracking(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kFrameWidth, kCaptionHeight, kFrameWidth, kFrameWidth);
  layout->setSpacing(0);
  plTopicTool->setObjectName(QStringLiteral("plTopicTool"));
  plTopicTool->setFixedHeight(kTopicHeight);
  plTopicTool->SetColor(kTopicColour);
  plTopicTool->SetDragsWindow(true);
  plTopicTool->OnDraw = [this](QPainter& p) { plTopicToolDraw(p); };
  connect(plTopicTool, &TzpPanel::DoubleClicked, this, [this] {
    // A double click on the tool band toggles maximise only when a maximise slot is laid out,
    // which needs bsSingle or bsSizeable and a loaded picture for it.
    if (buttons_[kSlotMax].state != kAbsent) ToggleMaximized();
  });
  plMaster->setObjectName(QStringLiteral("plMaster"));
  plMaster->SetColor(Qt::white);
  layout->addWidget(plTopicTool);
  layout->addWidget(plMaster, 1);
  ApplyWindowFlags();
}

TCommBaseForm::~TCommBaseForm() = default;

void TCommBaseForm::ApplyWindowFlags() {
  // Every style stays frameless because PaintFrame draws the frame; dialog and tool styles change
  // only the window type.
  Qt::WindowFlags flags = Qt::FramelessWindowHint;
  switch (borderStyle_) {
    case bsDialog:
      flags |= Qt::Dialog;
      break;
    case bsToolWindow:
    case bsSizeToolWin:
      flags |= Qt::Tool;
      break;
    default:
      flags |= Qt::Window;
      break;
  }
  setWindowFlags(flags);
}

void TCommBaseForm::SetBorderStyle(TzpBorderStyle style) {
  if (style == borderStyle_) return;
  borderStyle_ = style;
  // setWindowFlags hides a visible window, so visibility is read first and the window is shown
  // again afterwards.
  const bool visible = isVisible();
  ApplyWindowFlags();
  LayoutButtons();
  if (visible) show();
}

bool TCommBaseForm::Sizeable() const { return borderStyle_ == bsSizeable || borderStyle_ == bsSizeToolWin; }

void TCommBaseForm::LoadSkin() {
  // Loads at most once per form, on the first layout or paint; a missing picture stays null and is
  // skipped when drawing.
  if (skinLoaded_) return;
  skinLoaded_ = true;
  TzpResource& skin = TzpResource::Instance();
  frame_ = skin.GetPicture(QStringLiteral("FORM.COMM"));
  static const char* const kNames[] = {"CLOSE", "MAX", "MINI", "RESTORE"};
  for (int b = 0; b < 4; ++b) {
    // kNames follows the TzpSysButton order (close, max, mini, restore), which is how sysPictures_
    // is indexed.
    sysPictures_[size_t(b)][0] = skin.GetPicture(QStringLiteral("SYSBUTTON.%1.NORMAL").arg(kNames[b]));
    sysPictures_[size_t(b)][1] = skin.GetPicture(QStringLiteral("SYSBUTTON.%1.HOVER").arg(kNames[b]));
  }
}

// ---- system buttons ---------------------------------------------------------------------------

void TCommBaseForm::LayoutButtons() {
  LoadSkin();
  // All slots start absent, so a slot skipped by the style or by a missing picture is neither
  // painted nor clickable.
  for (Button& b : buttons_) b = Button{};
  int x = width() - kButtonsRight;
  auto place = [&](Slot slot, TzpSysButton picture) {
    const QImage& normal = sysPictures_[picture][0];
    if (normal.isNull()) return;
    // Buttons go right to left, each as wide as its picture: in a 400-wide window with 28-wide
    // pictures, close lies at 367..394, maximise at 339..366 and minimise at 311..338.
    x -= normal.width();
    buttons_[slot] = Button{QRect(x, 0, normal.width(), normal.height()), kNormal};
  };
  switch (borderStyle_) {
    case bsSingle:
    case bsSizeable:
      place(kSlotClose, sbClose);
      place(kSlotMax, IsMaximized() ? sbRestore : sbMax);
      place(kSlotMini, sbMini);
      break;
    case bsDialog:
    case bsToolWindow:
    case bsSizeToolWin:
      place(kSlotClose, sbClose);
      break;
    case bsNone:
      break;
  }
  update(0, 0, width(), kCaptionHeight);
}

QRect TCommBaseForm::SysButtonRect(TzpSysButton button) const {
  switch (button) {
    case sbClose:
      return buttons_[kSlotClose].rect;
    case sbMini:
      return buttons_[kSlotMini].rect;
    case sbMax:
      return IsMaximized() ? QRect() : buttons_[kSlotMax].rect;
    case sbRestore:
      return IsMaximized() ? buttons_[kSlotMax].rect : QRect();
  }
  return {};
}

int TCommBaseForm::SysButtonState(TzpSysButton button) const {
  switch (button) {
    case sbClose:
      return buttons_[kSlotClose].state;
    case sbMini:
      return buttons_[kSlotMini].state;
    case sbMax:
      return IsMaximized() ? kAbsent : buttons_[kSlotMax].state;
    case sbRestore:
      return IsMaximized() ? buttons_[kSlotMax].state : kAbsent;
  }
  return kAbsent;
}

const QImage& TCommBaseForm::SlotPicture(int slot) const {
  TzpSysButton picture = sbClose;
  if (slot == kSlotMax) picture = IsMaximized() ? sbRestore : sbMax;
  if (slot == kSlotMini) picture = sbMini;
  // The hover picture is used only while the slot is in kHover; every other state gets the normal
  // one.
  return sysPictures_[picture][buttons_[size_t(slot)].state == kHover ? 1 : 0];
}

int TCommBaseForm::SlotAt(const QPoint& pos) const {
  for (int s = 0; s < kSlots; ++s)
    if (buttons_[size_t(s)].state != kAbsent && buttons_[size_t(s)].rect.contains(pos)) return s;
  return -1;
}

// ---- maximise and restore ---------------------------------------------------------------------

QRect TCommBaseForm::MaximizedGeometry() const {
  const QScreen* s = screen();
  if (!s) return geometry();
  const QRect work = s->availableGeometry();
  return QRect(work.left(), work.top(), work.width(), work.height() - 1);
}

void TCommBaseForm::Maximize() {
  if (IsMaximized()) return;
  // The geometry is saved before resizing so Restore can return to it.
  normalGeometry_ = geometry();
  maximized_ = true;
  setGeometry(MaximizedGeometry());
  LayoutButtons();
}

void TCommBaseForm::Restore() {
  // A minimised or window-manager-maximised window is first returned to normal; if only the window
  // manager had maximised it, the buttons are still laid out again for the restored state.
  if (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)) showNormal();
  if (!maximized_) {
    LayoutButtons();
    return;
  }
  maximized_ = false;
  setGeometry(normalGeometry_);
  LayoutButtons();
}

void TCommBaseForm::SysCommand(TzpSysButton button) {
  switch (button) {
    case sbClose:
      close();
      break;
    case sbMax:
      Maximize();
      break;
    case sbRestore:
      Restore();
      break;
    case sbMini:
      showMinimized();
      break;
  }
}

void TCommBaseForm::ToggleMaximized() {
  if (IsMaximized())
    Restore();
  else
    Maximize();
}

// ---- painting ---------------------------------------------------------------------------------

void TCommBaseForm::paintEvent(QPaintEvent*) {
  QPainter p(this);
  PaintFrame(p);
}

void TCommBaseForm::PaintFrame(QPainter& p) {
  LoadSkin();
  const int w = width();
  const int h = height();
  if (!frame_.isNull()) {
    const int fw = frame_.width();
    const int fh = frame_.height();
    // The picture's outer kPictureEdge columns and rows are stretched along the window's whole
    // height and width as the frame.
    p.drawImage(QRect(0, 0, kFrameWidth, h), frame_, QRect(0, 0, kPictureEdge, fh));
    p.drawImage(QRect(w - kFrameWidth, 0, kFrameWidth, h), frame_,
                QRect(fw - kPictureEdge, 0, kPictureEdge, fh));
    p.drawImage(QRect(0, 0, w, kFrameWidth), frame_, QRect(0, 0, fw, kPictureEdge));
    p.drawImage(QRect(0, h - kFrameWidth, w, kFrameWidth), frame_,
                QRect(0, fh - kPictureEdge, fw, kPictureEdge));
    // The caption band takes the picture rows from the top edge down to row kCaptionHeight, and a
    // shorter picture has its last row stretched over the rest: with 25 rows, rows 2..24 fill y
    // 2..24 and row 24 fills y 25..29.
    const int bandEnd = qMin(fh, kCaptionHeight);
    const int rows = bandEnd - kFrameWidth;
    DrawBand(p, frame_, kFrameWidth, rows, QRect(kFrameWidth, kFrameWidth, w - 2 * kFrameWidth, rows));
    if (fh < kCaptionHeight)
      DrawBand(p, frame_, fh - 1, 1, QRect(kFrameWidth, fh, w - 2 * kFrameWidth, kCaptionHeight - fh));
  }

  for (int s = 0; s < kSlots; ++s) {
    const Button& b = buttons_[size_t(s)];
    if (b.state == kAbsent) continue;
    const QImage& picture = SlotPicture(s);
    if (!picture.isNull()) p.drawImage(b.rect.topLeft(), picture);
  }

  const QIcon icon = windowIcon();
  if (!icon.isNull())
    p.drawPixmap(kFrameWidth + 2, (kCaptionHeight - kIconSize) / 2, icon.pixmap(kIconSize, kIconSize));

  const int closeWidth = buttons_[kSlotClose].state != kAbsent ? buttons_[kSlotClose].rect.width() : 0;
  // The title starts at x 24 and reserves three close-button widths on the right: a 400-wide
  // window with a 28-wide close gives 400 - 84 - 24 = 292 pixels, elided on the right.
  const QRect text(kFrameWidth + kCaptionTextLeft, 0, w - 3 * closeWidth - (kFrameWidth + kCaptionTextLeft),
                   kCaptionHeight);
  if (text.width() > 0 && !windowTitle().isEmpty()) {
    p.setFont(font());
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               fontMetrics().elidedText(windowTitle(), Qt::ElideRight, text.width()));
  }
}

void TCommBaseForm::plTopicToolDraw(QPainter& p) {
  LoadSkin();
  const QRect r = plTopicTool->rect();
  p.fillRect(r, kTopicColour);
  if (frame_.isNull()) return;
  // Tool band rows start at kCaptionHeight and stop kPictureEdge above the picture's bottom; a
  // taller band repeats the last row, and a picture too short for any row leaves only the
  // kTopicColour fill.
  const int available = frame_.height() - kCaptionHeight - kPictureEdge;
  const int rows = qMin(r.height(), available);
  DrawBand(p, frame_, kCaptionHeight, rows, QRect(0, 0, r.width(), rows));
  if (rows > 0 && r.height() > rows)
    DrawBand(p, frame_, kCaptionHeight + rows - 1, 1, QRect(0, rows, r.width(), r.height() - rows));
}

// ---- window events ----------------------------------------------------------------------------

void TCommBaseForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Rounded outline: the corner pixels of a 4 x 4 corner ellipse are cut off.
  const int w = width();
  const int h = height();
  // Each corner loses three pixels, the corner and its two neighbours along the edges.
  QRegion outline(0, 0, w, h);
  for (const QPoint& corner : {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1)}) {
    const int dx = corner.x() == 0 ? 1 : -1;
    const int dy = corner.y() == 0 ? 1 : -1;
    outline -= QRegion(corner.x(), corner.y(), 1, 1);
    outline -= QRegion(corner.x() + dx, corner.y(), 1, 1);
    outline -= QRegion(corner.x(), corner.y() + dy, 1, 1);
  }
  setMask(outline);
  // The buttons follow the right edge, so they are laid out again; before the first show,
  // showEvent does this instead.
  if (isVisible()) LayoutButtons();
}

void TCommBaseForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  LayoutButtons();
}

void TCommBaseForm::changeEvent(QEvent* event) {
  if (event->type() == QEvent::WindowTitleChange || event->type() == QEvent::WindowIconChange)
    update(0, 0, width(), kCaptionHeight);
  // A window-manager maximise, minimise or restore switches the maximise and restore picture, so
  // the buttons are laid out again.
  if (event->type() == QEvent::WindowStateChange) LayoutButtons();
  QWidget::changeEvent(event);
}

Qt::Edges TCommBaseForm::EdgesAt(const QPoint& pos) const {
  if (!Sizeable() || IsMaximized()) return {};
  const int w = width();
  const int h = height();
  const bool left = pos.x() < kFrameWidth;
  const bool right = pos.x() >= w - kFrameWidth;
  const bool top = pos.y() < kFrameWidth;
  const bool bottom = pos.y() >= h - kFrameWidth;
  Qt::Edges edges;
  // Within kFrameWidth of a side that side is an edge, and within kResizeCorner of a corner the
  // neighbouring edge is added: (5, 1) in a sizeable window gives LeftEdge and TopEdge, a diagonal
  // resize.
  if (left || ((top || bottom) && pos.x() < kResizeCorner)) edges |= Qt::LeftEdge;
  if (right || ((top || bottom) && pos.x() >= w - kResizeCorner)) edges |= Qt::RightEdge;
  if (top || ((left || right) && pos.y() < kResizeCorner)) edges |= Qt::TopEdge;
  if (bottom || ((left || right) && pos.y() >= h - kResizeCorner)) edges |= Qt::BottomEdge;
  return edges;
}

void TCommBaseForm::mouseMoveEvent(QMouseEvent* event) {
  // While a fallback drag runs, moves only drive it, with no hover or cursor update.
  if (drag_.Move(event->globalPosition().toPoint())) return;
  const QPoint pos = event->position().toPoint();
  const int hit = SlotAt(pos);
  bool changed = false;
  for (int s = 0; s < kSlots; ++s) {
    Button& b = buttons_[size_t(s)];
    if (b.state == kAbsent) continue;
    const int state = s == hit ? kHover : kNormal;
    changed |= state != b.state;
    b.state = state;
  }
  if (changed) update(0, 0, width(), kCaptionHeight);

  // Over a button the cursor stays an arrow; elsewhere it shows the resize direction of the edges
  // under it.
  const Qt::Edges edges = hit < 0 ? EdgesAt(pos) : Qt::Edges();
  Qt::CursorShape shape = Qt::ArrowCursor;
  if (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge))
    shape = Qt::SizeFDiagCursor;
  else if (edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge))
    shape = Qt::SizeBDiagCursor;
  else if (edges & (Qt::LeftEdge | Qt::RightEdge))
    shape = Qt::SizeHorCursor;
  else if (edges)
    shape = Qt::SizeVerCursor;
  setCursor(shape);
}

void TCommBaseForm::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QPoint pos = event->position().toPoint();
  switch (SlotAt(pos)) {
    case kSlotClose:
      SysCommand(sbClose);
      return;
    case kSlotMax:
      SysCommand(IsMaximized() ? sbRestore : sbMax);
      return;
    case kSlotMini:
      SysCommand(sbMini);
      return;
    default:
      break;
  }
  // Edges take precedence over the caption, and the caption moves the window only while it is not
  // maximised.
  const Qt::Edges edges = EdgesAt(pos);
  if (edges)
    drag_.Press(this, event->globalPosition().toPoint(), edges);
  else if (pos.y() < kCaptionHeight && !IsMaximized())
    drag_.Press(this, event->globalPosition().toPoint());
}

// A drag the window manager took over was never recorded, so this only ends a fallback drag.
void TCommBaseForm::mouseReleaseEvent(QMouseEvent*) { drag_.Release(); }

void TCommBaseForm::mouseDoubleClickEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  // A double click on the caption outside the buttons toggles maximise, under the same
  // maximise-slot condition as the tool band.
  if (event->button() == Qt::LeftButton && pos.y() < kCaptionHeight && SlotAt(pos) < 0 &&
      buttons_[kSlotMax].state != kAbsent)
    ToggleMaximized();
}

void TCommBaseForm::leaveEvent(QEvent* event) {
  bool changed = false;
  // Hover is cleared on leaving, since no further move events arrive to clear it.
  for (Button& b : buttons_) {
    if (b.state == kHover) {
      b.state = kNormal;
      changed = true;
    }
  }
  if (changed) update(0, 0, width(), kCaptionHeight);
  QWidget::leaveEvent(event);
}
