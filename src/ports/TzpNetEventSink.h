#pragma once
// What the network threads report to the session; the client manager implements it and turns
// each report into a call on the UI thread (or hands it to the file connection). Any thread.
#include <string>

class TzpCommUnit;
class TzpNetPacket;

class TzpNetEventSink {
 public:
  virtual ~TzpNetEventSink() = default;
  // A packet of the server connection; the sink takes references of its own.
  virtual void PostPacket(TzpCommUnit* unit, TzpNetPacket* packet) = 0;
  // A socket error text.
  virtual void PostLog(const std::string& text) = 0;
  // A connection closed (the unit's tag says which).
  virtual void PostClosed(TzpCommUnit* unit) = 0;
  // The server connection is up.
  virtual void PostEstablished(TzpCommUnit* unit) = 0;
  // The file connection is up; a write on it completed (worker threads).
  virtual void FileConnected(TzpCommUnit* unit) = 0;
  virtual void FileWriteCompleted(TzpCommUnit* unit, TzpNetPacket* packet) = 0;
};
