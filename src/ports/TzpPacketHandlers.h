#pragma once
// Handlers of received commands that the core implements and the session dispatches to: the
// chat commands (the chat core, UI thread) and the file commands (the file transfer manager,
// called on network threads).
#include <cstdint>
#include <string>

class TzpCommUnit;
class TzpCompress;
class TzpDataSet;
class TzpEnhanceStream;
class TzpNetPacket;
class TzpTeam;

enum class ZpChatScope : uint8_t { kOneToOne, kTeam };

class TzpChatHandler {
 public:
  virtual ~TzpChatHandler() = default;
  virtual void OnChatMessage(TzpNetPacket& packet) = 0;                                                // 162
  virtual void OnOfflineMessages(TzpNetPacket& packet, TzpDataSet& scratch, TzpCompress& reader) = 0;  // 163
  virtual void OnShake(TzpNetPacket& packet) = 0;                                                      // 165
  virtual void OnChatPicture(TzpNetPacket& packet, TzpEnhanceStream& work,
                             ZpChatScope scope) = 0;     // 166, 356
  virtual void OnTeamMessage(TzpNetPacket& packet) = 0;  // 355
  virtual void OnTeamShake(TzpNetPacket& packet) = 0;    // 357
  // The team manager added a team asked for with 352: show the messages held back for it.
  virtual void FlushTeamBuffer(TzpTeam* team) = 0;
  // The server answered 352 for this team without a team: what was held back for it is dropped.
  virtual void DropTeamBuffer(const std::string& teamID) = 0;
  // A member left a team.
  virtual void TeamMembersChanged(const std::string& teamID, const std::string& userID) = 0;
};

// The file commands (251..300) of either connection and the file sockets' results (the file
// panel's window messages), on the threads that produce them.
class TzpFileHandler {
 public:
  virtual ~TzpFileHandler() = default;
  virtual void OnFilePacket(TzpCommUnit* unit, TzpNetPacket* packet) = 0;
  virtual void PostFileEvent(uint32_t message, const std::string& fileID, const std::string& text) = 0;
};
