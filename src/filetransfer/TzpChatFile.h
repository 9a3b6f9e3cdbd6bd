#pragma once
// One offered file as the file panel knows it, on either side of the offer. Owned by the panel's
// map; UI thread.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

struct TzpChatFile {
  std::string fileID;     // GUID made by the sender with the offer
  std::string localPath;  // the file to send, or the file to receive into
  std::string peerID;     // the receiver (sending side) or the sender (receiving side)
  std::string teamID;     // empty for one-to-one transfers
  int64_t fileSize = 0;
  uint8_t reserved = 0;
  bool offline = false;  // through the file server's offline store
};

using TzpChatFileMap = std::map<std::string, std::unique_ptr<TzpChatFile>>;
