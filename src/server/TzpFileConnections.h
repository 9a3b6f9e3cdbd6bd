#pragma once
// The connections of the file port and who is logged in on them: the newest logged-in
// connection of a user is the one that receives. Tracks the chunks written to each connection
// and the sources held back for a slow receiver. Logic thread; owns its sessions.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/TzpRef.h"
#include "server/TzpFileSession.h"

class TzpFileConnections {
 public:
  ~TzpFileConnections() { Clear(); }

  // A session for the connection, or null when the unit is open already.
  TzpFileSession* Add(TzpRef<TzpCommUnit> unit);
  TzpFileSession* Find(const TzpCommUnit* unit) const;
  TzpFileSession* FindById(uint64_t id) const;
  // The user's newest logged-in file connection, or null.
  TzpFileSession* FileConnectionOf(const std::string& userID) const;
  std::vector<TzpFileSession*> All() const;
  size_t Count() const { return byUnit_.size(); }

  // Makes the connection the user's newest, belonging to the messaging login `loginId`.
  void Bind(TzpFileSession& s, const std::string& userID, uint64_t loginId);
  // Ends the connection's login; the user's next newest connection receives instead.
  void Unbind(TzpFileSession& s);
  // The connection receives nothing more for its user (the next newest one does); its login stays.
  void StopReceiving(TzpFileSession& s);
  // Forgets the connection: its chunks in flight, its login, the sources it held back.
  void Remove(TzpFileSession& s);
  // Releases every connection (shutdown).
  void Clear();

  // Writes a chunk packet as one send and keeps it until its write completes; false when the
  // connection is closed.
  bool SendTracked(TzpFileSession& s, TzpRef<TzpNetPacket> p, uint64_t downloadId);
  // Reads again from the sources held back for the receiver.
  void ResumeSources(TzpFileSession& receiver);

 private:
  std::map<const TzpCommUnit*, std::unique_ptr<TzpFileSession>> byUnit_;
  std::map<std::string, TzpFileSession*> byUser_;  // newest logged-in connection per user
  uint64_t nextSessionId_ = 1;
  uint64_t nextLoginSeq_ = 1;
};
