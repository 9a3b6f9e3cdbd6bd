#pragma once
// The hidden windows' loop inside Qt's event loop: posted calls run on the UI thread in post
// order (queued events to one object keep their order), each guarded so that nothing thrown
// crosses Qt's loop. PostCall from any thread; the rest on the UI thread.
#include <QObject>

#include "platform/TzpMessageWindow.h"

class ZpErrorBoxes;

class ZpQtMessageLoop : public QObject, public zp::TzpMessageLoop {
  Q_OBJECT

 public:
  // Becomes the UI thread's current loop; `errors` must outlive it.
  explicit ZpQtMessageLoop(ZpErrorBoxes& errors);
  ~ZpQtMessageLoop() override;

  void PostCall(std::function<void()> fn) override;
  // Runs Qt's loop, without user input, until `done` or the time-out.
  bool RunUntil(const std::function<bool()>& done, uint32_t timeoutMs) override;

 private:
  ZpErrorBoxes& errors_;
};
