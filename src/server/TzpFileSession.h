#pragma once
// One connection of the file port and what runs on it. Logic thread; owned by TzpFileService,
// holding one reference on its unit and one on every packet it has in flight.
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>

#include "foundation/TzpNetPacket.h"
#include "foundation/TzpRef.h"
#include "net/TzpCommUnit.h"
#include "protocol/ZpCommand.h"

// A stored file being streamed to this connection, chunk by chunk.
struct TzpFileDownload {
  uint64_t id = 0;  // unique for the life of the server
  int64_t keyID = 0;
  std::string fileID;
  std::string lead;  // first text of every chunk: the downloader (offline) or the team
  ZpCommand command = ZpCommand::cmdOfflineFileChunk;  // the chunk command
  int64_t fileSize = 0;
  int64_t chunkCount = 0;
  int64_t next = 0;       // next chunk to read
  int64_t delivered = 0;  // chunks whose write completed
};

// A chunk packet written and not completed yet, and the download it belongs to (0: relayed).
struct TzpChunkInFlight {
  TzpRef<TzpNetPacket> packet;
  uint64_t downloadId = 0;
};

struct TzpFileSession {
  uint64_t id = 0;
  TzpRef<TzpCommUnit> unit;
  std::string peerAddress;
  std::string userID;     // empty until a file login (251) is accepted
  uint64_t loginSeq = 0;  // order of accepted logins: the user's newest connection receives
  uint64_t loginId = 0;   // the messaging login it belongs to: it ends with that
  // Chunk packets written and not completed yet, by packet.
  std::map<const TzpNetPacket*, TzpChunkInFlight> inFlight;
  size_t downloadsInFlight = 0;
  uint64_t lastWriteDoneTick = 0;  // progress of what is in flight, for the stall check
  std::deque<TzpFileDownload> downloads;
  // Sessions whose reads wait until this one has drained what was relayed to it.
  std::set<uint64_t> pausedSources;
  bool readsPaused = false;
  // File ids already answered with a refusal, so that a stream of chunks gets one answer.
  std::set<std::string> refused;
  // Packets not served because the connection had not logged in, logged once (TzpSessionLog).
  uint32_t droppedBeforeLogin = 0;
  uint32_t firstDroppedCommand = 0;

  // Set when the messaging login this session belongs to ended: the session receives nothing any
  // more and takes only the chunks its client had sent, until this tick; then it is closed.
  uint64_t endsAtTick = 0;

  bool LoggedIn() const { return !userID.empty(); }
};
