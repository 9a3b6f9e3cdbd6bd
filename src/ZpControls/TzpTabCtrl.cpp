/*
 * Builds a plain tab bar with 20-pixel icons; AddTab loads the named skin picture and falls back
 * to a caption-only tab when it is missing.
 */
#include "ZpControls/TzpTabCtrl.h"

#include "ZpControls/TzpResource.h"

TzpTabCtrl::TzpTabCtrl(QWidget* parent) : QTabBar(parent) {
  setDrawBase(false);
  setExpanding(false);
  setDocumentMode(true);
  setIconSize(QSize(20, 20));
}

int TzpTabCtrl::AddTab(const QString& caption, const QString& pictureName) {
  const QImage picture = pictureName.isEmpty() ? QImage() : TzpResource::Instance().GetPicture(pictureName);
  return picture.isNull() ? addTab(caption) : addTab(QIcon(QPixmap::fromImage(picture)), caption);
}
