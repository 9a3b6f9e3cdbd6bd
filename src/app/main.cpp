// zprov: the desktop program. The client manager comes first, then the main window (which
// connects at once and shows the login window); after the loop the session is torn down, and a
// change of user or a forced logout starts the program again with the restart switch.
#include <QIcon>
#include <QMessageBox>
#include <QPixmap>
#include <QProcess>
#include <memory>
#include <string>
#include <vector>

#include "ZpControls/TzpResource.h"
#include "ZpControls/ZpSkinStyle.h"
#include "app/TfrmMain.h"
#include "app/ZpApplication.h"
#include "app/ZpErrorBoxes.h"
#include "app/ZpHotKeys.h"
#include "app/ZpQtMessageLoop.h"
#include "app/ZpRestart.h"
#include "session/TzpClientMgr.h"
#include "storage/TzpClientLog.h"
#include "storage/TzpLibSecretStore.h"

namespace {
// The error log's code for failures that reached the top of the UI thread.
constexpr int32_t kUiFailureCode = -1;
}  // namespace

int main(int argc, char** argv) {
  // Read before Qt takes its own options (such as -reverse) out of argv.
  const std::vector<std::string> args(argv, argv + argc);
  const bool restarted = zp::HasRestartSwitch(args);

  ZpErrorBoxes errors;
  ZpApplication app(argc, argv, errors);
  // The application's title; not a display name, which Qt would append to every window caption.
  QApplication::setApplicationName(QStringLiteral("云雀2013"));
  app.setQuitOnLastWindowClosed(false);
  ZpApplySkin(app);
  const QImage icon = TzpResource::Instance().GetPicture(QStringLiteral("IMMAIN.ICON.APP"));
  if (!icon.isNull()) QApplication::setWindowIcon(QIcon(QPixmap::fromImage(icon)));
  ZpQtMessageLoop loop(errors);

  bool restart = false;
  int status = 0;
  {
    std::unique_ptr<TzpClientMgr> mgr;
    try {
      TzpClientMgrOptions options;
      options.secrets = std::make_shared<TzpLibSecretStore>();
      options.loop = &loop;
      mgr = std::make_unique<TzpClientMgr>(options);
    } catch (const std::exception& e) {
      // The storage could not be set up: nothing can run without it.
      QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), QString::fromUtf8(e.what()));
      box.setTextFormat(Qt::PlainText);
      box.exec();
      return 1;
    }
    TzpClientLog& log = mgr->Log();
    errors.SetLogSink([&log](const std::string& text) { log.WriteSocketError(kUiFailureCode, text); });
    auto window = std::make_unique<TfrmMain>(std::move(mgr), !restarted, MakeHotKeys());
    window->show();
    status = app.exec();
    restart = window->RestartRequested();
    errors.SetLogSink({});
    window.reset();
  }
  if (restart && !QProcess::startDetached(QCoreApplication::applicationFilePath(),
                                          {QString::fromLatin1(zp::kRestartSwitch)}))
    return 1;
  return status;
}
