/*
 * Each report is logged, to stderr when no sink is set or the sink throws. A box is shown only for
 * a text not already open, and closing the box removes the text so that it may show again.
 */
#include "app/ZpErrorBoxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <exception>

void ZpErrorBoxes::Report(const QString& text) {
  const std::string utf8 = text.toStdString();
  if (log_) {
    try {
      log_(utf8);
    } catch (...) {
      std::fprintf(stderr, "zprov: %s\n", utf8.c_str());
    }
  } else {
    std::fprintf(stderr, "zprov: %s\n", utf8.c_str());
  }
  if (open_.contains(text)) return;
  open_.insert(text);
  // Queued with zero delay. The text is marked open at once, so repeats that arrive before the box
  // shows still add no second box.
  QTimer::singleShot(0, this, [this, text] { Show(text); });
}

void ZpErrorBoxes::Guard(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    Report(QString::fromUtf8(e.what()));
  } catch (...) {
    Report(QStringLiteral("未知错误"));
  }
}

void ZpErrorBoxes::Show(const QString& text) {
  auto* box = new QMessageBox(QMessageBox::Critical, QApplication::applicationName(), text, QMessageBox::Ok);
  box->setTextFormat(Qt::PlainText);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setModal(false);
  connect(box, &QObject::destroyed, this, [this, text] { open_.remove(text); });
  box->show();
}
