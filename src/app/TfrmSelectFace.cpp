/*
 * Picks a face for a chat. The upper list holds every face, named by its index from 0. The lower
 * row holds the most used faces, reloaded from the client database on each show. A selection in
 * either list goes through FaceChosen, which counts the use, passes the face on and hides the
 * picker; losing activation or pressing Escape hides it too.
 */
#include "app/TfrmSelectFace.h"

#include <QKeyEvent>
#include <QLabel>

#include "ZpControls/TzpPanel.h"
#include "ZpControls/ZpIM/TzpFaceList.h"
#include "storage/TzpClientData.h"

namespace {

const QString kCaption = QStringLiteral("选择表情");
const QString kAllName = QStringLiteral("表情");
const QString kMostUsedCaption = QStringLiteral("最近使用表情");
const QString kBackground = QStringLiteral("CHATFORM.EDITOR.BAR.BG");

}  // namespace

TfrmSelectFace::TfrmSelectFace(TzpClientData& data, QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint), data_(data) {
  setObjectName(QStringLiteral("frmSelectFace"));
  setWindowTitle(kCaption);
  setAccessibleName(kCaption);
  setFixedSize(kClientWidth, kClientHeight);

  plClient = new TzpPanel(this);
  plClient->setObjectName(QStringLiteral("plClient"));
  plClient->SetPictureName(kBackground);
  plClient->setGeometry(0, 0, kClientWidth, kClientHeight);

  fsAll = new TzpFaceList(plClient);
  fsAll->setObjectName(QStringLiteral("fsAll"));
  fsAll->setAccessibleName(kAllName);
  fsAll->setGeometry(0, 0, kClientWidth, kAllHeight);
  // Face names are their indexes as decimal strings, from 0 to kFaceCount - 1.
  for (int i = 0; i < TzpFaceList::kFaceCount; ++i) fsAll->Add(QString::number(i));

  const int labelTop = kAllHeight;
  const int mostUsedTop = kClientHeight - kMostUsedHeight;
  lblUser = new QLabel(kMostUsedCaption, plClient);
  lblUser->setObjectName(QStringLiteral("lblUser"));
  lblUser->setTextFormat(Qt::PlainText);
  // The label fills the gap between the two lists: it runs from 252 down to 304 - 32 = 272, so it
  // is 20 pixels high.
  lblUser->setGeometry(kLabelLeft, labelTop, kClientWidth - kLabelLeft, mostUsedTop - labelTop);

  fsMostUsed = new TzpFaceList(plClient);
  fsMostUsed->setObjectName(QStringLiteral("fsMostUsed"));
  fsMostUsed->setAccessibleName(kMostUsedCaption);
  fsMostUsed->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  fsMostUsed->setGeometry(0, mostUsedTop, kClientWidth, kMostUsedHeight);
  lblUser->setBuddy(fsMostUsed);

  // Both lists share one handler, so a choice from either is counted and forwarded alike.
  fsAll->OnItemSelected = [this](const QString& face) { FaceChosen(face); };
  fsMostUsed->OnItemSelected = [this](const QString& face) { FaceChosen(face); };
  setTabOrder(fsAll, fsMostUsed);
}

void TfrmSelectFace::LoadMostUsed() {
  fsMostUsed->Clear(false);
  for (const std::string& face : data_.LoadMostUsedFaces(kMostUsedCount))
    fsMostUsed->Add(QString::fromStdString(face));
  fsMostUsed->viewport()->update();
}

void TfrmSelectFace::FaceChosen(const QString& face) {
  // A name that is not a face is neither counted nor passed on.
  if (!OnFaceChosen || !TzpFaceList::IsFaceName(face)) return;
  data_.IncFaceUse(face.toStdString());
  OnFaceChosen(face);
  hide();
}

void TfrmSelectFace::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  LoadMostUsed();
  // The picker must be the active window, or the deactivation check in changeEvent would never
  // fire.
  activateWindow();
  fsAll->setFocus(Qt::ActiveWindowFocusReason);
}

// A click anywhere else closes the picker.
void TfrmSelectFace::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // isVisible keeps a deactivation that arrives while the picker is already hidden from calling
  // hide again.
  if (event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow()) hide();
}

void TfrmSelectFace::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    hide();
    return;
  }
  QWidget::keyPressEvent(event);
}
