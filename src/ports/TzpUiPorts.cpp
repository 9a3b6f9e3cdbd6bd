/*
 * Lets network threads call the file handler while the UI thread may replace it. Each call counts
 * itself under the mutex and runs outside it, and replacing the handler waits until the count
 * drops back to zero.
 */
#include "ports/TzpUiPorts.h"

template <class Fn>
static bool WithFileHandler(std::mutex& m, std::condition_variable& idle, TzpFileHandler*& handler,
                            int& calls, Fn&& fn) {
  TzpFileHandler* h;
  {
    std::lock_guard<std::mutex> lk(m);
    // Copied under the lock so the call can run without holding the mutex; a handler swapped
    // meanwhile still receives this one call.
    h = handler;
    if (!h) return false;
    ++calls;
  }
  // Leaves the count even when fn throws, and the last call out wakes a waiting SetFileHandler.
  struct Leave {
    std::mutex& m;
    std::condition_variable& idle;
    int& calls;
    ~Leave() {
      std::lock_guard<std::mutex> lk(m);
      if (--calls == 0) idle.notify_all();
    }
  } leave{m, idle, calls};
  fn(*h);
  return true;
}

bool TzpUiPorts::FilePacket(TzpCommUnit* unit, TzpNetPacket* packet) {
  return WithFileHandler(fileMutex_, fileIdle_, file_, fileCalls_,
                         [&](TzpFileHandler& h) { h.OnFilePacket(unit, packet); });
}

bool TzpUiPorts::FileEvent(uint32_t message, const std::string& fileID, const std::string& text) {
  return WithFileHandler(fileMutex_, fileIdle_, file_, fileCalls_,
                         [&](TzpFileHandler& h) { h.PostFileEvent(message, fileID, text); });
}

void TzpUiPorts::SetFileHandler(TzpFileHandler* handler) {
  std::unique_lock<std::mutex> lk(fileMutex_);
  file_ = handler;
  // Waits after storing the new handler, so no later call can pick up the old one. Must not be
  // called from inside a file handler call, whose own count would keep it waiting.
  fileIdle_.wait(lk, [&] { return fileCalls_ == 0; });
}

ZpUiRegistration::ZpUiRegistration(TzpUiPorts& ports, TzpMainUi* mainUi, TzpChatHandler* chat,
                                   TzpFileHandler* file)
    : ports_(ports), mainUi_(mainUi), chat_(chat), file_(file) {
  if (mainUi_) ports_.mainUi_ = mainUi_;
  if (chat_) ports_.chat_ = chat_;
  if (file_) ports_.SetFileHandler(file_);
}

ZpUiRegistration::~ZpUiRegistration() {
  // Each port is cleared only while it still holds this registration's pointer, so a later
  // registration that replaced it stays in place.
  if (file_ && ports_.file_ == file_) ports_.SetFileHandler(nullptr);
  if (chat_ && ports_.chat_ == chat_) ports_.chat_ = nullptr;
  if (mainUi_ && ports_.mainUi_ == mainUi_) ports_.mainUi_ = nullptr;
}
