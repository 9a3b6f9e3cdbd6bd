#pragma once
// Failures that reach the top of a UI-thread call (a posted call, a Qt event) end here: written to
// the error log and shown in a non-modal box, one box per distinct text while it is open. The box
// opens after the failing call has returned, so no packet is handled inside a nested loop. UI
// thread only.
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <string>

class ZpErrorBoxes : public QObject {
  Q_OBJECT

 public:
  using LogSink = std::function<void(const std::string& text)>;

  ZpErrorBoxes() = default;
  // Where failures are written (the session's error log once there is one).
  void SetLogSink(LogSink sink) { log_ = std::move(sink); }

  // Logs the text and shows it, unless a box with this text is open already.
  void Report(const QString& text);
  // Runs `fn`, reporting what it throws.
  void Guard(const std::function<void()>& fn);

 private:
  void Show(const QString& text);

  LogSink log_;
  QSet<QString> open_;
};
