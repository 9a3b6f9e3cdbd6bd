// zprov-gallery: shows the skinned controls; with --screenshots DIR it saves one PNG per page
// (headlist, headlist-small, buttons, faces, facelist, skin, baseform, baseform-max, dialogform) and exits.
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>

#include "ZpControls/TCommBaseForm.h"
#include "ZpControls/TzpResource.h"
#include "ZpControls/ZpSkinStyle.h"
#include "ZpGalleryPages.h"

namespace {

// Milliseconds that the screenshot run spends in its own event loop between showing every page and
// making the first grab.
constexpr int kSettleMs = 400;

// Renders the widget as it looks now into DIR/name.png. The written path goes to stdout and a
// failure goes to stderr, so a caller can collect the output files from the printed lines. Returns
// false only when the image cannot be written.
bool Save(QWidget* w, const QString& dir, const QString& name) {
  const QString path = QDir(dir).filePath(name + ".png");
  if (!w->grab().save(path)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}

// Builds each page as its own unparented top-level window, shows them all, waits kSettleMs, then
// saves them in a fixed order. The && chain stops at the first failed save, so later pages are not
// written. Returns 1 when the directory or any picture cannot be written, 0 otherwise.
int Screenshots(const QString& dir) {
  if (!QDir().mkpath(dir)) {
    std::fprintf(stderr, "cannot create %s\n", qPrintable(dir));
    return 1;
  }
  // This page is not saved whole. Its two lists are found by the object names "headlist" and
  // "headlist-small" and grabbed one by one.
  QWidget* lists = MakeHeadListPage();
  QWidget* buttons = MakeButtonPage();
  QWidget* faces = MakeFacePage();
  QWidget* faceList = MakeFaceListPage();
  QWidget* sheet = MakeSkinSheetPage();
  TCommBaseForm* form = MakeBaseForm();
  TCommBaseForm* dialog = MakeDialogForm();
  for (QWidget* w :
       {lists, buttons, faces, faceList, sheet, static_cast<QWidget*>(form), static_cast<QWidget*>(dialog)})
    w->show();
  // Let layouts settle and the face animations start.
  QEventLoop settle;
  QTimer::singleShot(kSettleMs, &settle, &QEventLoop::quit);
  settle.exec();

  bool ok = Save(lists->findChild<QWidget*>("headlist"), dir, "headlist") &&
            Save(lists->findChild<QWidget*>("headlist-small"), dir, "headlist-small") &&
            Save(buttons, dir, "buttons") && Save(faces, dir, "faces") && Save(faceList, dir, "facelist") &&
            Save(sheet, dir, "skin") && Save(form, dir, "baseform") && Save(dialog, dir, "dialogform");
  // The maximized form is grabbed after the normal one, so "baseform" keeps the default size.
  // processEvents lets the new geometry lay out before the grab.
  form->Maximize();
  QCoreApplication::processEvents();
  ok = ok && Save(form, dir, "baseform-max");
  // None of the pages has a parent, so each is deleted here by hand once every grab is done.
  for (QWidget* w :
       {lists, buttons, faces, faceList, sheet, static_cast<QWidget*>(form), static_cast<QWidget*>(dialog)})
    delete w;
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ZpApplySkin(app);
  // The gallery asks for the same pictures thousands of times: keep the skin open and cached.
  TzpResource::Instance().SetLoadPerUse(false);

  // Only the argument right after --screenshots is read, as the directory. For example
  // "zprov-gallery --screenshots out" writes out/headlist.png and the rest. A missing directory
  // gives exit code 2, which differs from the 1 of a failed run.
  const QStringList args = app.arguments();
  const int at = args.indexOf(QStringLiteral("--screenshots"));
  if (at >= 0) {
    if (at + 1 >= args.size()) {
      std::fprintf(stderr, "usage: zprov-gallery [--screenshots DIR]\n");
      return 2;
    }
    return Screenshots(args[at + 1]);
  }

  QTabWidget tabs;
  tabs.setWindowTitle(QStringLiteral("zprov gallery"));
  tabs.addTab(MakeHeadListPage(), QStringLiteral("Head list"));
  tabs.addTab(MakeButtonPage(), QStringLiteral("Graphic buttons"));
  tabs.addTab(MakeFacePage(), QStringLiteral("Faces"));
  tabs.addTab(MakeFaceListPage(), QStringLiteral("Face list"));
  tabs.addTab(MakeSkinSheetPage(), QStringLiteral("Skin"));
  // The forms are top-level windows, not tabs, so this tab only holds buttons that open them.
  auto* forms = new QWidget;
  auto* v = new QVBoxLayout(forms);
  auto* showForm = new QPushButton(QStringLiteral("Show base form"), forms);
  auto* showDialog = new QPushButton(QStringLiteral("Show dialog form"), forms);
  v->addWidget(showForm);
  v->addWidget(showDialog);
  v->addStretch();
  QObject::connect(showForm, &QPushButton::clicked, [] {
    TCommBaseForm* f = MakeBaseForm();
    // Each click makes a new form, and WA_DeleteOnClose frees it when it is closed.
    f->setAttribute(Qt::WA_DeleteOnClose);
    f->show();
  });
  QObject::connect(showDialog, &QPushButton::clicked, [] {
    TCommBaseForm* f = MakeDialogForm();
    f->setAttribute(Qt::WA_DeleteOnClose);
    f->show();
  });
  tabs.addTab(forms, QStringLiteral("Forms"));
  tabs.resize(900, 680);
  tabs.show();
  return app.exec();
}
