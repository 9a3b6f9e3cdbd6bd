/*
 * Builds the gallery's demonstration pages and two sample forms, each returned without a parent
 * for the caller to own and place. The pages show the head list, graphic buttons in four states,
 * animated faces, face lists and the skin pictures by name. The forms fill the top and master
 * panels of the common base form. Hover and pressed looks come from synthetic enter, press and
 * move events sent straight to the widgets, so they appear without real mouse input.
 */
#include "ZpGalleryPages.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QEnterEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ZpControls/TCommBaseForm.h"
#include "ZpControls/TzpClickEdit.h"
#include "ZpControls/TzpGraphicButton.h"
#include "ZpControls/TzpPanel.h"
#include "ZpControls/TzpResource.h"
#include "ZpControls/TzpStdControls.h"
#include "ZpControls/TzpTabCtrl.h"
#include "ZpControls/ZpIM/TzpFaceList.h"
#include "ZpControls/ZpIM/TzpHeadList.h"
#include "ZpGalleryData.h"

namespace {

// Each head list page builds two lists of this many people.
constexpr int kPeople = 10000;
// The face page shows the pictures FACE.0 to FACE.114.
constexpr int kFaces = 115;

void Hover(QWidget* w) {
  // sendEvent delivers the event synchronously at local point (2, 2), so the widget is already in
  // its hover state when this returns.
  QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)));
  QCoreApplication::sendEvent(w, &enter);
}

void Press(QWidget* w) {
  // Hovers first, then sends a left press with no release, so the button stays pressed.
  Hover(w);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &press);
}

QLabel* Caption(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setStyleSheet(QStringLiteral("color: #1b3a5c;"));
  return l;
}

TzpHeadList* SampleList(bool small, QWidget* parent) {
  // Every list gets its own 10000-person sample from FillSampleOrganisation.
  auto* list = new TzpHeadList(parent);
  list->SetShowSmallPic(small);
  FillSampleOrganisation(*list, kPeople);
  list->setFixedSize(300, 600);
  // A few marks near the top to show the row colours.
  TzpHeadGroup* first = list->GetGroupByIndex(0);
  list->SetSelected(first->GetItem(0));
  first->GetItem(4)->SetNewMsg(true);
  return list;
}

// A caption for `control`: its accelerator leads there, and the control takes the caption without
// its colon as its accessible name.
TzpLabel* Labelled(const QString& caption, QWidget* control, QWidget* parent) {
  auto* label = new TzpLabel(caption, parent);
  label->setBuddy(control);
  QString name = caption;
  // Removes one trailing colon, ASCII or full-width, before the caption becomes the control's
  // accessible name.
  name.remove(QRegularExpression(QStringLiteral("[:：]$")));
  control->setAccessibleName(name);
  return label;
}

}  // namespace

// Places the large-picture list and the small-picture list side by side, folds the small list's
// second group, and hovers a row in each.
QWidget* MakeHeadListPage() {
  auto* page = new QWidget;
  auto* row = new QHBoxLayout(page);
  TzpHeadList* large = SampleList(false, page);
  TzpHeadList* small = SampleList(true, page);
  large->setObjectName(QStringLiteral("headlist"));
  small->setObjectName(QStringLiteral("headlist-small"));
  small->GetGroupByIndex(1)->SetExpanded(false);
  row->addWidget(large);
  row->addWidget(small);
  row->addStretch();
  // Hover the third row of each list.
  for (TzpHeadList* list : {large, small}) {
    // Polishing and sizing first give the list its metrics and geometry, so RowTop reports the
    // row's position before the page is shown.
    list->ensurePolished();
    list->resize(300, 600);
    // Five pixels below the row's top puts the point inside the third item of the first group.
    const int y = list->RowTop(list->GetGroupByIndex(0)->GetItem(2)) + 5;
    QMouseEvent move(QEvent::MouseMove, QPointF(50, y), list->viewport()->mapToGlobal(QPointF(50, y)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // The move goes to the viewport, which is the widget in the scroll area that receives the
    // list's mouse events.
    QCoreApplication::sendEvent(list->viewport(), &move);
  }
  return page;
}

QWidget* MakeButtonPage() {
  auto* page = new TzpPanel;
  page->setObjectName(QStringLiteral("buttons"));
  page->SetColor(QColor(153, 193, 238));
  // In the grid, row 0 holds the state captions in columns 1 to 4. Each later row holds one
  // sample: its label in column 0 and four buttons set up the same way.
  auto* grid = new QGridLayout(page);
  grid->setHorizontalSpacing(14);
  grid->setVerticalSpacing(8);
  const QStringList states = {"normal", "hover", "pressed", "disabled"};
  for (int c = 0; c < states.size(); ++c)
    grid->addWidget(Caption(states[c], page), 0, c + 1, Qt::AlignHCenter);

  struct Sample {
    QString label, picture, caption;
    TzpBitmapAlign align;
    bool transparent, arrow;
    QSize size;
    QString pressedPicture;
  };
  // Each sample sets the picture, caption, alignment, transparency, arrow and fixed size. Only the
  // second has a separate pressed picture, and the last squeezes a head picture into 30x30.
  const std::vector<Sample> samples = {
      {"vertical + caption", "BILL.SAVE", "保存", bmpAlignVert, true, false, {60, 60}, {}},
      {"with pressed picture", "BILL.OK", "确定", bmpAlignVert, true, false, {60, 60}, "BILL.CANCEL"},
      {"horizontal + caption", "MICS.TEAM", "讨论组", bmpAlignHoriz, true, false, {100, 40}, {}},
      {"horizontal right", "MICS.COMPANY", "公司", bmpAlignHorizRight, true, false, {100, 40}, {}},
      {"overlap", "HEAD.7", "在线", bmpAlignOverlap, false, false, {44, 44}, {}},
      {"status + arrow", "IMSTATUS.ONLINE", "", bmpAlignVert, true, true, {32, 24}, {}},
      {"small tool icon", "IMMAIN.ICON.TOOL", "", bmpAlignVert, true, false, {24, 24}, {}},
      {"large picture, stretched", "HEAD.12", "", bmpAlignVert, false, false, {30, 30}, {}},
  };
  for (int r = 0; r < int(samples.size()); ++r) {
    const Sample& s = samples[size_t(r)];
    grid->addWidget(Caption(s.label, page), r + 1, 0);
    for (int c = 0; c < states.size(); ++c) {
      auto* b = new TzpGraphicButton(page);
      b->SetBitmapName(s.picture);
      b->SetPressedBitmapName(s.pressedPicture);
      b->SetCaption(s.caption);
      b->SetBitmapAlign(s.align);
      b->SetTransparent(s.transparent);
      b->SetShowArrow(s.arrow);
      b->setFixedSize(s.size);
      grid->addWidget(b, r + 1, c + 1, Qt::AlignCenter);
      // The buttons in columns 2, 3 and 4 are put into the hover, pressed and disabled states,
      // while column 1 stays normal.
      if (c == 1) Hover(b);
      if (c == 2) Press(b);
      if (c == 3) b->setEnabled(false);
    }
  }
  // Stretch on the row and column after the last ones pushes the grid to the top left.
  grid->setRowStretch(int(samples.size()) + 1, 1);
  grid->setColumnStretch(states.size() + 1, 1);
  return page;
}

QWidget* MakeFacePage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("faces"));
  page->setStyleSheet(QStringLiteral("background: white;"));
  auto* grid = new QGridLayout(page);
  grid->setSpacing(2);
  constexpr int kColumns = 15;
  // The 115 faces in 15 columns fill seven rows plus ten cells of an eighth. Face i sits at row i
  // / 15, column i % 15, so face 100 is at row 6, column 10.
  for (int i = 0; i < kFaces; ++i) {
    auto* cell = new QLabel(page);
    cell->setFixedSize(32, 32);
    cell->setAlignment(Qt::AlignCenter);
    cell->setToolTip(QStringLiteral("FACE.%1").arg(i));
    const QByteArray gif =
        TzpResource::Instance().GetStream(QStringLiteral("FACE.%1").arg(i), QStringLiteral("GIF"));
    // The GIF bytes go into a QBuffer that the cell owns, and the QMovie reads from that buffer;
    // both are children of the cell.
    auto* buffer = new QBuffer(cell);
    buffer->setData(gif);
    auto* movie = new QMovie(buffer, "GIF", cell);
    cell->setMovie(movie);
    movie->start();
    grid->addWidget(cell, i / kColumns, i % kColumns);
  }
  return page;
}

// Stacks the full face list, a caption, a one-row list of five chosen faces, and a label showing
// the face last selected in either list.
QWidget* MakeFaceListPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("facelist"));
  auto* v = new QVBoxLayout(page);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  auto* all = new TzpFaceList(page);
  all->setObjectName(QStringLiteral("fsAll"));
  all->setAccessibleName(QStringLiteral("表情"));
  all->setFixedSize(450, 252);
  // Each face is added by its number as text, from 0 to kFaceCount - 1.
  for (int i = 0; i < TzpFaceList::kFaceCount; ++i) all->Add(QString::number(i));
  auto* caption = Caption(QStringLiteral("最近使用表情"), page);
  caption->setFixedHeight(20);
  auto* mostUsed = new TzpFaceList(page);
  mostUsed->setObjectName(QStringLiteral("fsMostUsed"));
  mostUsed->setAccessibleName(QStringLiteral("最近使用表情"));
  mostUsed->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  mostUsed->setFixedSize(450, 32);
  for (const char* face : {"12", "40", "7", "99", "3"}) mostUsed->Add(QString::fromLatin1(face));
  auto* chosen = Caption(QStringLiteral("选中: -"), page);
  // Plain text makes the face id show literally.
  chosen->setTextFormat(Qt::PlainText);
  // Both lists share one handler, whose lambda holds the label pointer; the label is a child of
  // the page.
  const auto show = [chosen](const QString& face) { chosen->setText(QStringLiteral("选中: ") + face); };
  all->OnItemSelected = show;
  mostUsed->OnItemSelected = show;
  v->addWidget(all);
  v->addWidget(caption);
  v->addWidget(mostUsed);
  v->addWidget(chosen);
  v->addStretch();
  return page;
}

// Shows each named skin picture at twice its size in a six-column grid, with the forty head
// pictures and then the form frame picture below it.
QWidget* MakeSkinSheetPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("skin"));
  page->setStyleSheet(QStringLiteral("background: #eef3f8;"));
  auto* grid = new QGridLayout(page);
  const QStringList names = {"SYSBUTTON.CLOSE.NORMAL",
                             "SYSBUTTON.CLOSE.HOVER",
                             "SYSBUTTON.MAX.NORMAL",
                             "SYSBUTTON.MAX.HOVER",
                             "SYSBUTTON.MINI.NORMAL",
                             "SYSBUTTON.MINI.HOVER",
                             "SYSBUTTON.RESTORE.NORMAL",
                             "SYSBUTTON.RESTORE.HOVER",
                             "IMSTATUS.ONLINE",
                             "IMSTATUS.ME",
                             "IMSTATUS.AWAY",
                             "IMSTATUS.BUSY",
                             "IMSTATUS.MUTE",
                             "IMSTATUS.INVISIBLE",
                             "IMSTATUS.OFFLINE",
                             "IMMAIN.ICON.TOOL",
                             "IMMAIN.ICON.MESSAGE",
                             "IMMAIN.ICON.HELP",
                             "IMMAIN.ICON.CONTACTS",
                             "IMMAIN.ICON.COMPANY",
                             "IMMAIN.ICON.GROUP",
                             "IMMAIN.ICON.LAST",
                             "CHATFORM.SELECT.FONT",
                             "CHATFORM.SELECT.FACE",
                             "CHATFORM.SEND.PIC",
                             "CHATFORM.CUT.SCREEN",
                             "CHATFORM.TWITTER.FORM",
                             "CHATFORM.SEND.FILE",
                             "CHATFORM.EDITOR.BAR.BG",
                             "MICS.TEAM",
                             "MICS.MESSAGE",
                             "MICS.COMPANY",
                             "MICS.LASTTIME",
                             "USER.PERSON",
                             "BILL.TOOL",
                             "BILL.SAVE",
                             "BILL.CANCEL",
                             "BILL.OK",
                             "MICS.FIRST",
                             "MICS.PREV",
                             "MICS.NEXT",
                             "MICS.LAST",
                             "MICS.SEPERATOR",
                             "BUTTON.TRAN.HOVER",
                             "BUTTON.TRAN.PRESS",
                             "BUTTON.ARROW.DOWN",
                             "HEADLIST.EXPAND",
                             "HEADLIST.FOLD",
                             "FACELIST.BG",
                             "FACELIST.BG.SELECTED",
                             "HEAD.TEAM"};
  constexpr int kColumns = 6;
  int i = 0;
  for (const QString& name : names) {
    auto* cell = new QWidget(page);
    auto* v = new QVBoxLayout(cell);
    v->setContentsMargins(2, 2, 2, 2);
    auto* pic = new QLabel(cell);
    QImage image = TzpResource::Instance().GetPicture(name);
    if (name.startsWith("SYSBUTTON")) {  // white glyphs: show them on the title band colour
      QImage backed(image.size(), QImage::Format_ARGB32_Premultiplied);
      backed.fill(QColor(125, 174, 230));
      // The QPainter is a temporary, so its painting ends with this statement, before backed
      // replaces image.
      QPainter(&backed).drawImage(0, 0, image);
      image = backed;
    }
    // Doubling through scaled keeps the aspect ratio and uses the default fast transformation.
    pic->setPixmap(QPixmap::fromImage(image.scaled(image.size() * 2)));
    pic->setAlignment(Qt::AlignCenter);
    auto* label = new QLabel(name, cell);
    label->setStyleSheet(QStringLiteral("font-size: 10px; color: #334;"));
    label->setAlignment(Qt::AlignCenter);
    v->addWidget(pic);
    v->addWidget(label);
    grid->addWidget(cell, i / kColumns, i % kColumns);
    ++i;
  }
  auto* heads = new QWidget(page);
  auto* hrow = new QGridLayout(heads);
  // The forty head pictures keep their own size, twenty to a row, so HEAD.21 starts the second
  // row.
  for (int h = 1; h <= 40; ++h) {
    auto* pic = new QLabel(heads);
    pic->setPixmap(QPixmap::fromImage(TzpResource::Instance().GetPicture(QStringLiteral("HEAD.%1").arg(h))));
    hrow->addWidget(pic, (h - 1) / 20, (h - 1) % 20);
  }
  // With 51 names, i ends at 51 and the last name sits in row 8. So the heads go to row 9 and the
  // frame to row 10, each spanning all six columns.
  grid->addWidget(heads, i / kColumns + 1, 0, 1, kColumns);
  auto* frame = new QLabel(page);
  frame->setPixmap(QPixmap::fromImage(TzpResource::Instance().GetPicture(QStringLiteral("FORM.COMM"))));
  grid->addWidget(frame, i / kColumns + 2, 0, 1, kColumns);
  return page;
}

// Builds a sizeable base form. Tool buttons go in plTopicTool. plMaster gets a three-column grid
// of tabs, labelled inputs, an options group and a memo, with buttons at the bottom. The caller
// owns the returned form.
TCommBaseForm* MakeBaseForm() {
  auto* form = new TCommBaseForm(nullptr, bsSizeable);
  form->setObjectName(QStringLiteral("baseform"));
  form->setWindowTitle(QStringLiteral("与 王芳 交谈中"));
  form->setWindowIcon(
      QIcon(QPixmap::fromImage(TzpResource::Instance().GetPicture(QStringLiteral("HEAD.TEAM")))));
  form->resize(560, 400);

  auto* tools = new QHBoxLayout(form->plTopicTool);
  tools->setContentsMargins(4, 0, 4, 0);
  tools->setSpacing(2);
  // Each pair holds a caption and then a picture name; the captions are read as UTF-8.
  const std::pair<const char*, const char*> buttons[] = {{"发送文件", "CHATFORM.SEND.FILE"},
                                                         {"讨论组", "MICS.TEAM"},
                                                         {"消息管理", "MICS.MESSAGE"},
                                                         {"系统设置", "BILL.TOOL"}};
  for (const auto& [caption, picture] : buttons) {
    auto* b = new TzpGraphicButton(form->plTopicTool);
    b->SetBitmapName(picture);
    b->SetCaption(QString::fromUtf8(caption));
    b->SetTransparent(true);
    b->setFixedSize(60, 60);
    tools->addWidget(b);
  }
  tools->addStretch();

  // The grid rows are tabs 0, signature 1, account 2, password 3, status 4, idle 5, memo 6 and
  // buttons 7, with the labels in column 0.
  auto* body = new QGridLayout(form->plMaster);
  body->setContentsMargins(10, 8, 10, 10);
  auto* tabs = new TzpTabCtrl(form->plMaster);
  tabs->AddTab(QStringLiteral("常用联系人"), QStringLiteral("IMMAIN.ICON.CONTACTS"));
  tabs->AddTab(QStringLiteral("组织机构"), QStringLiteral("IMMAIN.ICON.COMPANY"));
  tabs->AddTab(QStringLiteral("讨论组"), QStringLiteral("IMMAIN.ICON.GROUP"));
  tabs->AddTab(QStringLiteral("最近联系人"), QStringLiteral("IMMAIN.ICON.LAST"));
  body->addWidget(tabs, 0, 0, 1, 3);

  auto* sign = new TzpClickEdit(form->plMaster);
  sign->SetEmptyText(QStringLiteral("编辑个性签名"));
  body->addWidget(Labelled(QStringLiteral("签名："), sign, form->plMaster), 1, 0);
  body->addWidget(sign, 1, 1, 1, 2);

  auto* account = new TzpEdit(form->plMaster);
  account->setText(QStringLiteral("wangfang"));
  body->addWidget(Labelled(QStringLiteral("帐号："), account, form->plMaster), 2, 0);
  body->addWidget(account, 2, 1);
  auto* password = new TzpEdit(form->plMaster);
  // The sample text is shown masked by the password character.
  password->SetPasswordChar(QChar('*'));
  password->setText(QStringLiteral("secret"));
  body->addWidget(Labelled(QStringLiteral("密码："), password, form->plMaster), 3, 0);
  body->addWidget(password, 3, 1);
  auto* status = new TzpComboBox(form->plMaster);
  // Each item pairs the display text with a value string.
  status->AddItem(QStringLiteral("我在线上"), QStringLiteral("1"));
  status->AddItem(QStringLiteral("离开"), QStringLiteral("3"));
  body->addWidget(Labelled(QStringLiteral("状态："), status, form->plMaster), 4, 0);
  body->addWidget(status, 4, 1);

  auto* group = new TzpGroupBox(QStringLiteral("登录选项"), form->plMaster);
  auto* gl = new QVBoxLayout(group);
  auto* save = new TzpCheckBox(QStringLiteral("记住密码"), group);
  save->setChecked(true);
  gl->addWidget(save);
  gl->addWidget(new TzpCheckBox(QStringLiteral("自动登录"), group));
  auto* r1 = new TzpRadioButton(QStringLiteral("弹出消息"), group);
  r1->setChecked(true);
  gl->addWidget(r1);
  gl->addWidget(new TzpRadioButton(QStringLiteral("闪烁图标"), group));
  // The options group sits in column 2 across rows 2 to 5, beside the account, password, status
  // and idle inputs.
  body->addWidget(group, 2, 2, 4, 1);

  auto* idle = new TzpUpDown(form->plMaster);
  idle->setValue(10);
  body->addWidget(Labelled(QStringLiteral("离开(分)："), idle, form->plMaster), 5, 0);
  body->addWidget(idle, 5, 1);
  auto* memo = new TzpMemo(form->plMaster);
  memo->setPlainText(QStringLiteral("今天下午三点在二楼会议室开周会，请准时参加。"));
  body->addWidget(memo, 6, 0, 1, 3);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch();
  auto* ok = new TzpSkinButton(QStringLiteral("登录"), form->plMaster);
  ok->setDefault(true);
  bottom->addWidget(ok);
  bottom->addWidget(new TzpSkinButton(QStringLiteral("设置"), form->plMaster));
  // The bottom row spans all three columns, and its leading stretch pushes both buttons to the
  // right.
  body->addLayout(bottom, 7, 0, 1, 3);
  return form;
}

// Builds a dialog base form. The top panel holds a head picture and a notice line. The master
// panel holds a one-pixel separator drawn from a picture, above a right-aligned label.
TCommBaseForm* MakeDialogForm() {
  auto* form = new TCommBaseForm(nullptr, bsDialog);
  form->setObjectName(QStringLiteral("dialogform"));
  form->setWindowTitle(QStringLiteral("上线提醒"));
  form->resize(268, 200);
  auto* row = new QHBoxLayout(form->plTopicTool);
  auto* head = new TzpGraphicButton(form->plTopicTool);
  head->SetBitmapName(QStringLiteral("HEAD.3"));
  head->setFixedSize(48, 48);
  row->addWidget(head);
  row->addWidget(new TzpLabel(QStringLiteral("李娜 上线了"), form->plTopicTool));
  row->addStretch();
  auto* body = new QVBoxLayout(form->plMaster);
  auto* line = new TzpPanel(form->plMaster);
  line->SetPictureName(QStringLiteral("MICS.SEPERATOR"));
  line->setFixedHeight(1);
  body->addWidget(line);
  // Stretch 0 and right alignment keep the label at its natural width on the right.
  body->addWidget(new TzpLabel(QStringLiteral("不再提醒"), form->plMaster), 0, Qt::AlignRight);
  return form;
}
