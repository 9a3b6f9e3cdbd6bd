/*
 * Wraps every event delivery, so an exception is reported to the error boxes and the event then
 * counts as not handled.
 */
#include "app/ZpApplication.h"

#include <exception>

#include "app/ZpErrorBoxes.h"

ZpApplication::ZpApplication(int& argc, char** argv, ZpErrorBoxes& errors)
    : QApplication(argc, argv), errors_(errors) {}

bool ZpApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    errors_.Report(QString::fromUtf8(e.what()));
  } catch (...) {
    errors_.Report(QStringLiteral("未知错误"));
  }
  return false;
}
