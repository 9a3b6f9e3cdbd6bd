/*
 * Decodes received chat bodies, stores received messages and writes their pictures. Store saves a
 * message and records in awaited_ each picture element it names, by position and transfer name.
 * ReceivePicture accepts a picture only when it matches such an entry, consumes the entry, and
 * writes the bytes through CreateFileOnce. awaitedOrder_ keeps insertion order so that the oldest
 * message is evicted past kMaxAwaitedMessages.
 */
#include "chat/TzpChatInbox.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "chat/TzpMsgContent.h"
#include "foundation/TzpNetPacket.h"
#include "foundation/ZpPlainFileName.h"
#include "storage/TzpClientConfig.h"
#include "storage/TzpClientData.h"

namespace fs = std::filesystem;

namespace {

[[noreturn]] void WriteFailed(const std::string& path, int err) {
  throw std::runtime_error("cannot write picture " + path + ": " + std::strerror(err));
}

// Writes the bytes beside the target and links them in under its name, so a reader never sees
// half a picture. False, with nothing written, when the target exists.
bool CreateFileOnce(const fs::path& target, const uint8_t* data, size_t size) {
  // mkstemp replaces the trailing X's with a unique suffix and creates the file in the target's
  // own folder, so the later link stays on one file system.
  std::string temp = (target.parent_path() / ".zprov-picture-XXXXXX").string();
  const int fd = mkstemp(temp.data());
  if (fd < 0) WriteFailed(target.string(), errno);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    // A write interrupted by a signal before writing anything is retried.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A zero-byte write with no error is treated as an I/O error so the loop cannot spin.
      const int err = n < 0 ? errno : EIO;
      close(fd);
      unlink(temp.c_str());
      WriteFailed(target.string(), err);
    }
    done += static_cast<size_t>(n);
  }
  if (close(fd) != 0) {
    const int err = errno;
    unlink(temp.c_str());
    WriteFailed(target.string(), err);
  }
  // link fails with EEXIST instead of replacing an existing target. errno is read at once, before
  // unlink can change it, and the temporary name is removed in every case.
  const int linked = link(temp.c_str(), target.c_str());
  const int err = errno;
  unlink(temp.c_str());
  if (linked == 0) return true;
  if (err == EEXIST) return false;
  WriteFailed(target.string(), err);
}

}  // namespace

TzpChatInbox::TzpChatInbox(TzpClientData& data, const TzpClientConfig& config)
    : data_(data), config_(config) {}

TzpReceivedMessage TzpChatInbox::ReadMessage(TzpNetPacket& packet, ZpChatScope scope) {
  TzpReceivedMessage m;
  m.team = scope == ZpChatScope::kTeam;
  m.body = ReadChatMessage(packet.Stream());
  // For a team message the conversation is the target team; for a one-to-one message it is the
  // sender.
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
  AwaitPictures(m);
}

void TzpChatInbox::AwaitPictures(const TzpReceivedMessage& m) {
  // The stored bytes are copied into a stream of their own and parsed only to find their bitmap
  // elements.
  TzpEnhanceStream stream;
  stream.Write(m.body.content.Memory(), m.body.content.Size());
  stream.SetPosition(0);
  TzpMsgContent content;
  content.Load(stream, "");
  std::map<int32_t, std::string> pictures;
  for (const auto& item : content.items) {
    if (item->Kind() != TzpMsgItemKind::Bitmap) continue;
    const std::string& name = static_cast<const TzpBitmapMsgItem&>(*item).TransferName();
    // Bitmaps without a transfer name await nothing; a later element at the same position replaces
    // an earlier one.
    if (!name.empty()) pictures[item->Position()] = name;
    if (pictures.size() == kMaxPicturesPerMessage) break;
  }
  if (pictures.empty()) return;
  MessageKey key{m.team, m.key, m.body.senderID, m.body.msgID};
  // A repeated key keeps its first picture list and gets no second place in the order.
  if (!awaited_.emplace(key, std::move(pictures)).second) return;  // a repeated message id
  awaitedOrder_.push_back(std::move(key));
  while (awaited_.size() > kMaxAwaitedMessages) {
    awaited_.erase(awaitedOrder_.front());
    awaitedOrder_.pop_front();
  }
  // Keys of messages whose pictures all came are dropped from the front as they age.
  while (!awaitedOrder_.empty() && !awaited_.count(awaitedOrder_.front())) awaitedOrder_.pop_front();
}

std::optional<TzpReceivedPicture> TzpChatInbox::ReceivePicture(TzpNetPacket& packet, ZpChatScope scope) {
  ZP_ASSERT_ON_THREAD(thread_);
  TzpChatPictureBody body = ReadChatPicture(packet.Stream());
  if (body.targetID.empty() || body.transferName.empty() || body.data.Size() == 0 ||
      body.data.Size() > kMaxPictureBytes)
    return std::nullopt;
  const std::string dir = ImageDir();
  if (dir.empty()) return std::nullopt;
  TzpReceivedPicture r;
  r.team = scope == ZpChatScope::kTeam;
  r.key = r.team ? body.targetID : body.senderID;
  // Only a picture its message named, from the message's sender, and only once.
  const std::string name = zp::PlainFileName(body.transferName);
  auto message = awaited_.find(MessageKey{r.team, r.key, body.senderID, body.msgID});
  if (message == awaited_.end()) return std::nullopt;
  auto picture = message->second.find(body.position);
  if (picture == message->second.end() || picture->second != name) return std::nullopt;
  // The entry is consumed before writing, so the same picture is never written twice, even when
  // the write then fails or finds the file present.
  message->second.erase(picture);
  if (message->second.empty()) awaited_.erase(message);
  const fs::path target = fs::path(dir) / name;
  if (!CreateFileOnce(target, body.data.Memory(), body.data.Size())) return std::nullopt;
  r.msgID = std::move(body.msgID);
  r.position = body.position;
  r.filePath = target.string();
  return r;
}

std::string TzpChatInbox::ImageDir() const { return config_.GetImageDir(); }
