#pragma once
// The model managers over a real client database, packet allocator and dataset codec, with the
// managers' outside parts recorded: requests sent to the server, the main window's and the chat
// window's hooks and list frames. Every recorder writes to one call log so orders can be checked.
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../storage/ZpClientDataFixture.h"
#include "foundation/TzpCompress.h"
#include "foundation/TzpNetPacketAllocator.h"
#include "foundation/ZpRecordsetValues.h"
#include "model/TBaseClientFrame.h"
#include "model/TzpContactMgr.h"
#include "model/TzpDepartMgr.h"
#include "model/TzpTeamMgr.h"
#include "model/TzpUserMgr.h"
#include "session/TzpClientUi.h"
#include "ports/TzpPacketSender.h"
#include "session/ZpClientGlobals.h"

using ZpCallLog = std::vector<std::string>;
using ZpBytes = std::vector<uint8_t>;

// Requests as they would reach the server connection: command from the header and payload bytes.
class ZpRecordingSender : public TzpPacketSender {
 public:
  struct Request {
    uint32_t command = 0;
    ZpBytes payload;
  };
  void Send(TzpNetPacket* p, bool addRef) override {
    const uint8_t* m = p->Memory();
    EXPECT_EQ(std::memcmp(m, kStartMarker, kStartMarkerLen), 0);
    EXPECT_EQ(m[kPacketHeaderLen - 1], 1) << "success byte";
    Request r;
    std::memcpy(&r.command, m + 16, 4);
    r.payload.assign(m + kPacketHeaderLen, m + p->Size());
    sent.push_back(std::move(r));
    if (!addRef) p->Release();
  }
  std::vector<Request> sent;
};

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

class ZpRecordingChatUi : public TzpChatUi {
 public:
  explicit ZpRecordingChatUi(ZpCallLog& log) : log_(log) {}
  void OnChatMessage(TzpNetPacket&) override { log_.push_back("OnChatMessage"); }
  void OnOfflineMessages(TzpNetPacket&, TzpDataSet&, TzpCompress&) override {
    log_.push_back("OnOfflineMessages");
  }
  void OnShake(TzpNetPacket&) override { log_.push_back("OnShake"); }
  void OnChatPicture(TzpNetPacket&, TzpEnhanceStream&, bool) override { log_.push_back("OnChatPicture"); }
  void OnTeamMessage(TzpNetPacket&) override { log_.push_back("OnTeamMessage"); }
  void OnTeamShake(TzpNetPacket&) override { log_.push_back("OnTeamShake"); }
  void FlushTeamBuffer(TzpTeam* team) override {
    log_.push_back("FlushTeamBuffer(" + team->teamID + "," + std::to_string(team->items.size()) + ")");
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
  ZpRecordingFrame(ZpCallLog& log, std::string name, bool users, bool departs, bool contacts, bool teams)
      : TBaseClientFrame(users, departs, contacts, teams), log_(log), name_(std::move(name)) {}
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

// Expected wire bytes, written independently of the stream code.
class ZpWire {
 public:
  ZpWire& U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) b_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  // A text value: 32-bit length (bytes + 1), the bytes already in the wire code page, a NUL.
  ZpWire& Text(const std::string& wire) {
    U32(static_cast<uint32_t>(wire.size() + 1));
    b_.insert(b_.end(), wire.begin(), wire.end());
    b_.push_back(0);
    return *this;
  }
  const ZpBytes& Bytes() const { return b_; }

 private:
  ZpBytes b_;
};

struct ZpPacketRelease {
  void operator()(TzpNetPacket* p) const { p->Release(); }
};
using ZpPacketPtr = std::unique_ptr<TzpNetPacket, ZpPacketRelease>;

class ZpModelTest : public ZpClientDataTest {
 protected:
  ZpModelTest() : mainUi(log), chatUi(log) {
    gGlobalVars = &globals;
    gClientData = data.get();
    gPacketAllocator = &alloc;
    gServerSender = &sender;
    gMainUi = &mainUi;
    gChatUi = &chatUi;
    gDepartMgr = &departs;
    gUserMgr = &users;
    gContactMgr = &contacts;
    gTeamMgr = &teams;
  }
  ~ZpModelTest() override {
    gGlobalVars = nullptr;
    gClientData = nullptr;
    gPacketAllocator = nullptr;
    gServerSender = nullptr;
    gMainUi = nullptr;
    gChatUi = nullptr;
    gDepartMgr = nullptr;
    gUserMgr = nullptr;
    gContactMgr = nullptr;
    gTeamMgr = nullptr;
  }

  struct Col {
    const char* name;
    TzpColumnType type;
  };
  static TzpDataSet Table(std::initializer_list<Col> columns, std::vector<std::vector<TzpFieldValue>> rows) {
    TzpDataSet ds;
    for (const Col& c : columns) {
      TzpDataColumn dc;
      dc.name = c.name;
      dc.type = c.type;
      const uint32_t fixed = zp::recordset::FixedSizeOf(c.type);
      dc.size = fixed ? fixed : 255;
      dc.fixedLength = fixed != 0;
      ds.AddColumn(dc);
    }
    for (auto& r : rows) ds.AppendRow(std::move(r));
    return ds;
  }
  static TzpFieldValue T(std::string s) { return TzpFieldValue::Text(std::move(s)); }
  static TzpFieldValue I(int64_t v) { return TzpFieldValue::Int(v); }
  static TzpFieldValue D(double v) { return TzpFieldValue::Float(v); }

  // A received packet, header parsed, holding compressed datasets (ADTG, as the server sends them).
  ZpPacketPtr DataPacket(uint32_t command, std::initializer_list<const TzpDataSet*> blocks) {
    return Received(command, [&](TzpNetPacket& p) {
      for (const TzpDataSet* ds : blocks) TzpCompress::WriteDataSet(p, *ds, TzpRecordsetFormat::Adtg);
    });
  }
  ZpPacketPtr Received(uint32_t command, const std::function<void(TzpNetPacket&)>& body) {
    TzpNetPacket* p = alloc.Get();
    p->SetCommand(command);
    p->BeginWrite(1);
    body(*p);
    p->Finish();
    p->ParseHeader();
    return ZpPacketPtr(p);
  }

  // Log entries since the last call.
  ZpCallLog Take() { return std::exchange(log, {}); }
  std::vector<ZpRecordingSender::Request> TakeSent() { return std::exchange(sender.sent, {}); }

  ZpCallLog log;
  TzpLockMgr locks;
  TzpNetPacketAllocator alloc{&locks};
  ZpRecordingSender sender;
  ZpRecordingMainUi mainUi;
  ZpRecordingChatUi chatUi;
  TzpDepartMgr departs;
  TzpUserMgr users;
  TzpContactMgr contacts;
  TzpTeamMgr teams;
  TzpDataSet scratch;
  TzpCompress reader;
};

// gtest prints a request as its command and payload.
inline void PrintTo(const ZpRecordingSender::Request& r, std::ostream* os) {
  *os << r.command << ":";
  for (uint8_t b : r.payload) *os << ' ' << std::hex << int(b) << std::dec;
}
inline bool operator==(const ZpRecordingSender::Request& a, const ZpRecordingSender::Request& b) {
  return a.command == b.command && a.payload == b.payload;
}
