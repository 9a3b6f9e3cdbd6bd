#pragma once
// The ports a session's user interface registers (main window, chat handler, file handler),
// read by the core. One per client manager. Registration and the main window and chat handler are
// UI-thread only; the file handler is called from network threads through FilePacket/FileEvent,
// and taking it away waits until no such call runs any more.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "ports/TzpMainUi.h"
#include "ports/TzpPacketHandlers.h"

class TzpUiPorts {
 public:
  TzpUiPorts() = default;
  TzpUiPorts(const TzpUiPorts&) = delete;
  TzpUiPorts& operator=(const TzpUiPorts&) = delete;

  TzpMainUi* MainUi() const { return mainUi_; }
  TzpChatHandler* Chat() const { return chat_; }
  // Calls into the file handler from any thread; false when none is registered.
  bool FilePacket(TzpCommUnit* unit, TzpNetPacket* packet);
  bool FileEvent(uint32_t message, const std::string& fileID, const std::string& text);

 private:
  friend class ZpUiRegistration;
  void SetFileHandler(TzpFileHandler* handler);

  TzpMainUi* mainUi_ = nullptr;
  TzpChatHandler* chat_ = nullptr;
  std::mutex fileMutex_;
  std::condition_variable fileIdle_;
  TzpFileHandler* file_ = nullptr;
  int fileCalls_ = 0;
};

// Registers user-interface ports for its lifetime; null leaves a port as it is. The destructor
// takes away what this registration set. UI thread.
class ZpUiRegistration {
 public:
  ZpUiRegistration(TzpUiPorts& ports, TzpMainUi* mainUi, TzpChatHandler* chat = nullptr,
                   TzpFileHandler* file = nullptr);
  ~ZpUiRegistration();
  ZpUiRegistration(const ZpUiRegistration&) = delete;
  ZpUiRegistration& operator=(const ZpUiRegistration&) = delete;

 private:
  TzpUiPorts& ports_;
  TzpMainUi* mainUi_;
  TzpChatHandler* chat_;
  TzpFileHandler* file_;
};
