#pragma once
// Recorders of what the model managers and the chat core reach outside themselves: requests
// queued for the server, the main window, the chat handler and list frames. The UI recorders
// write to one call log so orders can be checked.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/TzpNetPacket.h"
#include "foundation/TzpRef.h"
#include "model/TBaseClientFrame.h"
#include "model/TzpTeam.h"
#include "model/TzpUser.h"
#include "ports/TzpMainUi.h"
#include "ports/TzpPacketHandlers.h"
#include "ports/TzpPacketSender.h"
#include "protocol/ZpCommand.h"

using ZpCallLog = std::vector<std::string>;
using ZpBytes = std::vector<uint8_t>;

// gtest prints a command by its name.
inline void PrintTo(ZpCommand c, std::ostream* os) { *os << CommandName(Code(c)); }

// A packet as the receiving side gets it: the frame's bytes, header parsed; ownerless, so a
// handler may keep references to it.
inline TzpRef<TzpNetPacket> ReceivedPacket(const std::string& frame) {
  auto p = TzpRef<TzpNetPacket>::Adopt(new TzpNetPacket(nullptr, kDefaultChunkSize));
  p->Stream().Write(frame.data(), frame.size());
  p->ParseHeader(0);
  return p;
}

// Requests as they would reach the server connection: the finished frames, and each request's
// command and payload read back from the frame's bytes.
class ZpRecordingSender : public TzpPacketSender {
 public:
  struct Request {
    ZpCommand command{};
    ZpBytes payload;
    bool operator==(const Request&) const = default;
  };

  TzpRef<TzpNetPacket> NewRequest(ZpCommand command) override {
    auto p = TzpRef<TzpNetPacket>::Adopt(new TzpNetPacket(nullptr, kDefaultChunkSize));
    p->SetCommand(Code(command));
    p->BeginWrite(1);
    return p;
  }
  void Send(TzpRef<TzpNetPacket> p) override {
    p->Finish();
    const uint8_t* m = p->Memory();
    const size_t size = p->Size();
    EXPECT_EQ(std::memcmp(m, kStartMarker, kStartMarkerLen), 0);
    EXPECT_EQ(std::memcmp(m + size - kEndMarkerLen, kEndMarker, kEndMarkerLen), 0);
    EXPECT_EQ(m[kPacketHeaderLen - 1], 1) << "success byte";
    uint32_t code = 0;
    std::memcpy(&code, m + 16, 4);
    sent.push_back({static_cast<ZpCommand>(code), ZpBytes(m + kPacketHeaderLen, m + size - kEndMarkerLen)});
    frames.emplace_back(reinterpret_cast<const char*>(m), size);
  }

  std::vector<ZpCommand> Commands() const {
    std::vector<ZpCommand> c;
    for (const Request& r : sent) c.push_back(r.command);
    return c;
  }
  // Request i as the server would receive it.
  TzpRef<TzpNetPacket> Received(size_t i) const { return ReceivedPacket(frames.at(i)); }
  // The requests since the last call.
  std::vector<Request> Take() {
    frames.clear();
    return std::exchange(sent, {});
  }

  std::vector<Request> sent;
  std::vector<std::string> frames;
};

// gtest prints a request as its command and payload.
inline void PrintTo(const ZpRecordingSender::Request& r, std::ostream* os) {
  *os << CommandName(Code(r.command)) << ":";
  for (uint8_t b : r.payload) *os << ' ' << std::hex << int(b) << std::dec;
}

class ZpRecordingMainUi : public TzpMainUi {
 public:
  explicit ZpRecordingMainUi(ZpCallLog& log) : log_(log) {}
  void LoginResult(bool success, const std::string& message) override {
    log_.push_back("LoginResult(" + std::to_string(success) + "," + message + ")");
  }
  void CompanyLoaded(const std::string& company) override {
    log_.push_back("CompanyLoaded(" + company + ")");
  }
  void RefreshMyPanel() override { log_.push_back("RefreshMyPanel"); }
  void LoggedInElsewhere() override { log_.push_back("LoggedInElsewhere"); }
  void PasswordChangeResult(bool ok, const std::string& text) override {
    log_.push_back("PasswordChangeResult(" + std::to_string(ok) + "," + text + ")");
  }
  bool ConfirmQuitTeam(const std::string& teamName) override {
    log_.push_back("ConfirmQuitTeam(" + teamName + ")");
    return quitAnswer;
  }
  void NotifyUserOnline(TzpUser* user) override { log_.push_back("NotifyUserOnline(" + user->userID + ")"); }

  bool quitAnswer = false;

 private:
  ZpCallLog& log_;
};

class ZpRecordingChatHandler : public TzpChatHandler {
 public:
  explicit ZpRecordingChatHandler(ZpCallLog& log) : log_(log) {}
  void OnChatMessage(TzpNetPacket&) override { log_.push_back("OnChatMessage"); }
  void OnOfflineMessages(TzpNetPacket&, TzpDataSet&, TzpCompress&) override {
    log_.push_back("OnOfflineMessages");
  }
  void OnShake(TzpNetPacket&) override { log_.push_back("OnShake"); }
  void OnChatPicture(TzpNetPacket&, TzpEnhanceStream&, ZpChatScope) override {
    log_.push_back("OnChatPicture");
  }
  void OnTeamMessage(TzpNetPacket&) override { log_.push_back("OnTeamMessage"); }
  void OnTeamShake(TzpNetPacket&) override { log_.push_back("OnTeamShake"); }
  void FlushTeamBuffer(TzpTeam* team) override {
    log_.push_back("FlushTeamBuffer(" + team->teamID + "," + std::to_string(team->items.size()) + ")");
  }
  void DropTeamBuffer(const std::string& teamID) override {
    log_.push_back("DropTeamBuffer(" + teamID + ")");
  }
  void TeamMembersChanged(const std::string& teamID, const std::string& userID) override {
    log_.push_back("TeamMembersChanged(" + teamID + "," + userID + ")");
  }

 private:
  ZpCallLog& log_;
};

// A list frame that logs every call; `onCall` lets a test act inside a notification.
class ZpRecordingFrame : public TBaseClientFrame {
 public:
  ZpRecordingFrame(ZpCallLog& log, ZpModels& models, std::string name, bool users, bool departs,
                   bool contacts, bool teams)
      : TBaseClientFrame(models, users, departs, contacts, teams), log_(log), name_(std::move(name)) {}
  void RefreshDeparts() override { Log("RefreshDeparts"); }
  void RefreshUsers(bool resort) override { Log(resort ? "RefreshUsers(1)" : "RefreshUsers(0)"); }
  void UpdateUser(TzpUser* user, int kind) override {
    Log("UpdateUser(" + user->userID + "," + std::to_string(kind) + ")");
  }
  void RefreshContactGroups() override { Log("RefreshContactGroups"); }
  void RefreshLastContacts() override { Log("RefreshLastContacts"); }
  void RefreshTeams() override { Log("RefreshTeams"); }

  std::function<void()> onCall;

 private:
  void Log(const std::string& call) {
    log_.push_back(name_.empty() ? call : name_ + "." + call);
    if (onCall) onCall();
  }
  ZpCallLog& log_;
  std::string name_;
};
