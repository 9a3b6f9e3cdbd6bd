/*
 * Builds outgoing chat messages, shakes and pictures and sends them through the packet sender.
 * SendMessage serialises the content into the reused work_ buffer, sends it and saves it to the
 * local history. It then sends one picture packet per picture triple and keeps a copy of each
 * picture in the user's image folder for the own history.
 */
#include "chat/TzpChatOutbox.h"

#include <filesystem>
#include <fstream>

#include "chat/ZpPictureTriples.h"
#include "foundation/TzpNetPacket.h"
#include "foundation/ZpCommon.h"
#include "foundation/ZpPlainFileName.h"
#include "platform/ZpDateTime.h"
#include "ports/TzpGlobalVars.h"
#include "ports/TzpPacketSender.h"
#include "protocol/TzpChatBodies.h"
#include "storage/TzpClientConfig.h"
#include "storage/TzpClientData.h"

namespace fs = std::filesystem;

namespace {

// The whole file into `out`; false when it cannot be read.
bool ReadWholeFile(const std::string& path, TzpEnhanceStream& out) {
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  if (!f) return false;
  // The file was opened at its end, so tellg gives its size; a negative value means the position
  // could not be read.
  const std::streamoff size = f.tellg();
  if (size < 0) return false;
  out.SetSize(static_cast<size_t>(size));
  f.seekg(0);
  // An empty file reads nothing and yields an empty stream.
  if (size > 0 && !f.read(reinterpret_cast<char*>(out.Memory()), size)) return false;
  out.SetPosition(0);
  return true;
}

}  // namespace

TzpChatOutbox::TzpChatOutbox(TzpClientData& data, const TzpClientConfig& config, const TzpGlobalVars& globals,
                             TzpPacketSender& sender)
    : data_(data), config_(config), globals_(globals), sender_(sender) {}

std::optional<TzpSentMessage> TzpChatOutbox::SendMessage(const std::string& key, ZpChatScope scope,
                                                         TzpMsgContent& content) {
  ZP_ASSERT_ON_THREAD(thread_);
  const bool team = scope == ZpChatScope::kTeam;
  if (key.empty() || content.items.empty()) return std::nullopt;
  TzpSentMessage sent;
  sent.msgID = NewGuidText();
  sent.day = zp::Now();

  TzpChatMessageBody body;
  body.targetID = key;
  body.senderID = globals_.GetUserID();
  body.day = sent.day;
  body.msgID = sent.msgID;
  // work_ is swapped in as the body's buffer to reuse its storage, then emptied, then swapped back
  // after the send, so work_ holds the sent bytes for the history write below.
  body.content.Swap(work_);
  body.content.SetSize(0);
  // pictures_ is cleared so that Save fills it only with this message's pictures.
  pictures_.clear();
  content.Save(body.content, pictures_);
  TzpRef<TzpNetPacket> p = sender_.NewRequest(team ? ZpCommand::cmdTeamMessage : ZpCommand::cmdChatMessage);
  WriteChatMessage(p->Stream(), body);
  sender_.Send(std::move(p));
  work_.Swap(body.content);

  if (team) {
    data_.SaveSentTeamMsg(sent.msgID, key, work_);
  } else {
    data_.SaveSentMsg(sent.msgID, key, work_);
  }

  for (const TzpPictureTriple& t : PictureTriples(pictures_)) {
    // picturesSent counts only pictures whose file could be read and sent; the others are skipped
    // without failing the message.
    if (SendPicture(key, scope, sent.msgID, t.position, t.transferName, t.sourcePath)) ++sent.picturesSent;
  }
  return sent;
}

bool TzpChatOutbox::SendPicture(const std::string& key, ZpChatScope scope, const std::string& msgID,
                                int32_t position, const std::string& transferName,
                                const std::string& sourcePath) {
  std::error_code ec;
  // A missing or non-regular path sends nothing and counts as unsent.
  if (!fs::is_regular_file(sourcePath, ec)) return false;
  TzpChatPictureBody body;
  if (!ReadWholeFile(sourcePath, body.data)) return false;
  body.targetID = key;
  body.senderID = globals_.GetUserID();
  body.transferName = transferName;
  body.msgID = msgID;
  body.position = position;
  TzpRef<TzpNetPacket> p =
      sender_.NewRequest(scope == ZpChatScope::kTeam ? ZpCommand::cmdTeamPicture : ZpCommand::cmdChatPicture);
  WriteChatPicture(p->Stream(), body);
  sender_.Send(std::move(p));
  KeepOwnCopy(transferName, sourcePath);
  return true;
}

void TzpChatOutbox::KeepOwnCopy(const std::string& transferName, const std::string& sourcePath) {
  if (transferName.empty()) return;
  const std::string dir = config_.GetImageDir();
  if (dir.empty()) return;
  const fs::path target = fs::path(dir) / zp::PlainFileName(transferName);
  std::error_code ec;
  // Nothing is copied when the source already is the target file.
  if (fs::equivalent(sourcePath, target, ec)) return;
  // The copy only serves the own history; a failure leaves that picture blank there.
  if (fs::copy_file(sourcePath, target, fs::copy_options::overwrite_existing, ec))
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
}

void TzpChatOutbox::SendShake(const std::string& key, ZpChatScope scope) {
  ZP_ASSERT_ON_THREAD(thread_);
  TzpRef<TzpNetPacket> p =
      sender_.NewRequest(scope == ZpChatScope::kTeam ? ZpCommand::cmdTeamShake : ZpCommand::cmdShake);
  // The body takes the target key and this user's id; receivers read the sender, or for teams the
  // target, from it.
  WriteShake(p->Stream(), TzpShakeBody{key, globals_.GetUserID()});
  sender_.Send(std::move(p));
}
