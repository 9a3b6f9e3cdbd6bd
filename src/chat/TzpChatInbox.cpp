#include "chat/TzpChatInbox.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "foundation/TzpNetPacket.h"
#include "foundation/ZpPlainFileName.h"
#include "storage/TzpClientConfig.h"
#include "storage/TzpClientData.h"

namespace fs = std::filesystem;

namespace {

[[noreturn]] void WriteFailed(const std::string& path, int err) {
  throw std::runtime_error("cannot write picture " + path + ": " + std::strerror(err));
}

// Writes the bytes beside the target and renames them over it, so a reader never sees half a
// picture.
void ReplaceFile(const fs::path& target, const uint8_t* data, size_t size) {
  std::string temp = (target.parent_path() / ".zprov-picture-XXXXXX").string();
  const int fd = mkstemp(temp.data());
  if (fd < 0) WriteFailed(target.string(), errno);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = n < 0 ? errno : EIO;
      close(fd);
      unlink(temp.c_str());
      WriteFailed(target.string(), err);
    }
    done += static_cast<size_t>(n);
  }
  if (close(fd) != 0 || rename(temp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    unlink(temp.c_str());
    WriteFailed(target.string(), err);
  }
}

}  // namespace

TzpChatInbox::TzpChatInbox(TzpClientData& data, const TzpClientConfig& config)
    : data_(data), config_(config) {}

TzpReceivedMessage TzpChatInbox::ReadMessage(TzpNetPacket& packet, ZpChatScope scope) {
  TzpReceivedMessage m;
  m.team = scope == ZpChatScope::kTeam;
  m.body = ReadChatMessage(packet.Stream());
  m.key = m.team ? m.body.targetID : m.body.senderID;
  return m;
}

std::vector<TzpReceivedMessage> TzpChatInbox::ReadOfflineMessages(TzpNetPacket& packet, TzpDataSet& scratch,
                                                                  TzpCompress& reader) {
  std::vector<TzpReceivedMessage> out;
  for (TzpChatMessageBody& body : ::ReadOfflineMessages(packet, scratch, reader)) {
    TzpReceivedMessage m;
    m.key = body.senderID;
    m.body = std::move(body);
    out.push_back(std::move(m));
  }
  return out;
}

void TzpChatInbox::Store(const TzpReceivedMessage& m) {
  ZP_ASSERT_ON_THREAD(thread_);
  if (m.team) {
    data_.SaveReceivedTeamMsg(m.body.msgID, m.body.targetID, m.body.content, m.body.senderID);
  } else {
    data_.SaveReceivedMsg(m.body.msgID, m.body.senderID, m.body.content);
  }
}

std::optional<TzpReceivedPicture> TzpChatInbox::ReceivePicture(TzpNetPacket& packet, ZpChatScope scope) {
  ZP_ASSERT_ON_THREAD(thread_);
  TzpChatPictureBody body = ReadChatPicture(packet.Stream());
  if (body.targetID.empty() || body.transferName.empty() || body.data.Size() == 0) return std::nullopt;
  const std::string dir = ImageDir();
  if (dir.empty()) return std::nullopt;
  const fs::path target = fs::path(dir) / zp::PlainFileName(body.transferName);
  ReplaceFile(target, body.data.Memory(), body.data.Size());
  TzpReceivedPicture r;
  r.team = scope == ZpChatScope::kTeam;
  r.key = r.team ? body.targetID : body.senderID;
  r.msgID = std::move(body.msgID);
  r.position = body.position;
  r.filePath = target.string();
  return r;
}

std::string TzpChatInbox::ImageDir() const { return config_.GetImageDir(); }
