/*
 * Hosts a whole client session on a private message loop and reports what the client manager and
 * chat core tell the UI as JSON lines on stdout. The constructor builds the manager, chat core, UI
 * registration and file transfers in dependency order, and the destructor releases them in
 * reverse. Login connects, waits on the loop until LoginResult sets the login flags, and maps the
 * result to an exit code. RunUntil is the wait used throughout, and once login has succeeded it
 * also requests offline data.
 */
#include "cli/ZpCliSession.h"

#include <cstdio>

#include "chat/TzpMsgContent.h"
#include "chat/ZpMsgText.h"
#include "cli/ZpJson.h"
#include "model/TzpUser.h"
#include "model/TzpUserMgr.h"
#include "platform/ZpDateTime.h"
#include "ports/TzpGlobalVars.h"
#include "protocol/TzpChatBodies.h"
#include "session/TzpClientSocket.h"
#include "storage/TzpClientConfig.h"
#include "storage/TzpMemorySecretStore.h"

ZpCliSession::ZpCliSession(const ZpCliOptions& options) : options_(options) {
  TzpClientMgrOptions o;
  o.documentsDir = options.documentsDir;
  // The headless client never remembers passwords: it reads one from stdin each time.
  o.secrets = std::make_shared<TzpMemorySecretStore>();
  o.loop = &loop_;
  // Nothing here reads the process-wide pointers.
  o.publishGlobals = false;
  mgr_ = std::make_unique<TzpClientMgr>(o);
  TzpClientConfig& config = mgr_->Config();
  // The command-line host and port override the configuration only when they were given.
  if (!options.host.empty()) config.server = options.host;
  if (options.port) config.port = *options.port;
  // The chat core reports to this object as its chat view, so received messages arrive in
  // ShowMessage and the other Show methods.
  chat_ = std::make_unique<TzpChatCore>(*this, mgr_->Data(), config, mgr_->Globals(), *mgr_, mgr_->Models());
  registration_ = std::make_unique<ZpUiRegistration>(mgr_->Ui(), this, chat_.get());
  // Built last, on the finished manager, which must outlive it.
  files_ = std::make_unique<ZpCliFiles>(&loop_, *mgr_);
}

// Parts are released in reverse order of creation, each before what it was built on; the watcher,
// created at login, goes first.
ZpCliSession::~ZpCliSession() {
  watcher_.reset();
  files_.reset();
  registration_.reset();
  chat_.reset();
  mgr_.reset();
}

int ZpCliSession::Login(const std::string& password) {
  mgr_->Connect();
  mgr_->Login(options_.login, password, options_.status);
  // A stop request or a login elsewhere also ends this wait early and is reported as a timeout.
  if (!RunUntil([&] { return loginDone_; }, TimeoutMs())) {
    std::fprintf(stderr, "zprov-cli: no answer from %s:%d\n", mgr_->Config().server.c_str(),
                 mgr_->Config().port);
    EmitJson(ZpJson().Str("event", "login-failed").Str("message", "timeout"));
    return kExitTimeout;
  }
  if (!loginOk_ && serverUnreachable_) {
    // A connection error ended the login: no server answered, none refused it.
    std::fprintf(stderr, "zprov-cli: no answer from %s:%d: %s\n", mgr_->Config().server.c_str(),
                 mgr_->Config().port, loginMessage_.c_str());
    EmitJson(ZpJson().Str("event", "login-failed").Str("message", loginMessage_));
    return kExitTimeout;
  }
  if (!loginOk_) {
    std::fprintf(stderr, "zprov-cli: %s\n", loginMessage_.c_str());
    EmitJson(ZpJson().Str("event", "login-failed").Str("message", loginMessage_));
    return kExitLogin;
  }
  const TzpGlobalVars& me = mgr_->Globals();
  EmitJson(ZpJson().Str("event", "login").Str("userID", me.GetUserID()).Str("userName", me.GetUserName()));
  // Presence lines are printed only once a login has succeeded.
  watcher_ = std::make_unique<PresenceWatcher>(*this, mgr_->Models());
  watcher_->Subscribe();
  return kExitOk;
}

bool ZpCliSession::RunUntil(const std::function<bool()>& done, int ms) {
  // Offline data is asked for as soon as both connections are up: looked at every slice.
  static constexpr int kSliceMs = 100;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    // Retried on each pass until RequestOfflineData returns true, after which it is not asked
    // again.
    if (!offlineAsked_ && loginOk_) offlineAsked_ = mgr_->RequestOfflineData();
    // done is tested before Stopped, so a condition that already holds returns true even while
    // stopping.
    if (done()) return true;
    if (Stopped()) return false;
    // With 250 ms left, the loop runs slices of 100, 100 and 50 ms, checking offline data and done
    // between them.
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    loop_.RunUntil([&] { return done() || Stopped(); },
                   static_cast<uint32_t>(std::min<int64_t>(left.count(), kSliceMs)));
  }
}

bool ZpCliSession::Flush() {
  return RunUntil([this] { return mgr_->Flushed(); }, TimeoutMs());
}

void ZpCliSession::Logout() {
  // Without a successful login there is no session to end, so nothing is sent.
  if (loginOk_) mgr_->Logout(kLogoutMs);
}

void ZpCliSession::LoginResult(bool success, const std::string& message) {
  loginDone_ = true;
  loginOk_ = success;
  loginMessage_ = message;
  // A reply of the server comes on an established connection; a socket error may not.
  serverUnreachable_ = !success && !mgr_->ClientSocket().Connected();
}

void ZpCliSession::CompanyLoaded(const std::string& company) {
  EmitJson(ZpJson().Str("event", "company").Str("name", company));
}

void ZpCliSession::LoggedInElsewhere() {
  // Setting elsewhere_ makes Stopped true, which ends any RunUntil wait in progress.
  elsewhere_ = true;
  EmitJson(ZpJson().Str("event", "logged-in-elsewhere").Str("message", "您的帐号已经在别处登录"));
}

void ZpCliSession::PasswordChangeResult(bool ok, const std::string& text) {
  // The server's text is printed only on failure.
  EmitJson(ZpJson().Str("event", "password").Bool("ok", ok).Str("message", ok ? "" : text));
}

void ZpCliSession::NotifyUserOnline(TzpUser* user) {
  EmitJson(ZpJson().Str("event", "online").Str("userID", user->userID).Str("userName", user->userName));
}

void ZpCliSession::ShowMessage(const TzpReceivedMessage& m) {
  // Team messages count as well; the total feeds ReceivedCount.
  ++received_;
  // The body is copied into a new stream and rewound so MsgContentText reads it from the start.
  TzpEnhanceStream content;
  content.Write(m.body.content.Memory(), m.body.content.Size());
  content.SetPosition(0);
  ZpJson j;
  j.Str("event", "message").Str("from", m.body.senderID);
  j.Str("to", m.body.targetID);
  if (m.team) {
    j.Str("team", m.key);
  } else {
    j.Null("team");
  }
  const std::string text = MsgContentText(content);
  j.Str("msgID", m.body.msgID).Str("date", zp::FormatDate(m.body.day)).Str("text", text);
  EmitJson(j);
  // Only one-to-one messages are echoed, back to m.key, with the text rebuilt into message items.
  if (echo_ && !m.team) {
    TzpMsgContent reply;
    reply.items = MsgItemsFromText(text);
    chat_->SendMessage(m.key, ZpChatScope::kOneToOne, reply);
  }
}

void ZpCliSession::ShowPicture(const TzpReceivedPicture& p) {
  ZpJson j;
  j.Str("event", "picture").Str("from", p.key).Bool("team", p.team).Str("msgID", p.msgID);
  j.Int("position", p.position).Str("file", p.filePath);
  EmitJson(j);
}

void ZpCliSession::ShowShake(bool team, const std::string& key, const std::string& senderID) {
  ZpJson j;
  j.Str("event", "shake").Str("from", senderID);
  if (team) {
    j.Str("team", key);
  } else {
    j.Null("team");
  }
  EmitJson(j);
}

void ZpCliSession::TeamMembersChanged(const std::string& teamID, const std::string& userID) {
  EmitJson(ZpJson().Str("event", "team-member-left").Str("team", teamID).Str("userID", userID));
}

void ZpCliSession::UpdateUser(TzpUser* user, int kind) {
  EmitJson(ZpJson()
               .Str("event", "status")
               .Str("userID", user->userID)
               .Int("status", user->status)
               .Str("userName", user->userName)
               .Str("sign", user->sign)
               .Bool("removed", kind == 2));
}
