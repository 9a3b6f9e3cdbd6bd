/*
 * Runs the headless client's commands. RunCliCommand picks a handler by command name. Most
 * handlers first wait through RunUntil, bounded by the session timeout, until the server data they
 * need is loaded. They then act through the session's managers, call Flush to send the queued
 * requests, and print JSON events. Fail reports an error both on stderr and as an error event,
 * then returns kExitFailed. The shell command feeds stdin lines from a reader thread onto the
 * session loop.
 */
#include "cli/ZpCliCommands.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "chat/TzpMsgContent.h"
#include "chat/ZpMsgText.h"
#include "cli/ZpCliSession.h"
#include "cli/ZpJson.h"
#include "foundation/ZpCommon.h"
#include "model/TzpContactMgr.h"
#include "model/TzpDepart.h"
#include "model/TzpDepartMgr.h"
#include "model/TzpTeam.h"
#include "model/TzpTeamMgr.h"
#include "model/TzpUser.h"
#include "model/TzpUserMgr.h"
#include "platform/ZpDateTime.h"
#include "ports/TzpGlobalVars.h"
#include "storage/TzpClientData.h"
#include "storage/TzpMsgPageSink.h"

namespace {

// Used both as the page size of the history query and to count the pages.
constexpr int32_t kHistoryPageSize = 20;

int Fail(const std::string& message) {
  std::fprintf(stderr, "zprov-cli: %s\n", message.c_str());
  // Each failure is printed twice: as text for a person on stderr, and as an event for a program
  // reading the JSON output.
  EmitJson(ZpJson().Str("event", "error").Str("message", message));
  return ZpCliSession::kExitFailed;
}

// stoll throws on text that is not a number or is out of range. The used check also rejects
// trailing text, so "12x" is false, while leading whitespace such as " 12" is accepted by stoll.
bool Number(const std::string& s, int64_t& out) {
  try {
    size_t used = 0;
    out = std::stoll(s, &used);
    return used == s.size();
  } catch (...) {
    return false;
  }
}

// Both the department list and the user list must be loaded, since output and checks use names and
// IDs from both.
bool OrganisationLoaded(ZpCliSession& s) { return s.Mgr().Departs().Loaded() && s.Mgr().Users().Loaded(); }

bool WaitOrganisation(ZpCliSession& s) {
  // Returns false when the session timeout passes first.
  return s.RunUntil([&s] { return OrganisationLoaded(s); }, s.TimeoutMs());
}

bool WaitTeams(ZpCliSession& s) {
  return s.RunUntil([&s] { return s.Mgr().Teams().Loaded(); }, s.TimeoutMs());
}

// Reads only the logged-in user's globals, so it does not wait for any server data.
int Whoami(ZpCliSession& s, const ZpCliOptions&) {
  const TzpGlobalVars& g = s.Mgr().Globals();
  ZpJson j;
  j.Str("event", "whoami").Str("userID", g.GetUserID()).Str("loginCode", g.GetLoginCode());
  j.Str("userName", g.GetUserName()).Str("sign", g.GetUserSign()).Int("headIndex", g.GetHeadIndex());
  j.Str("departID", g.GetDepartID()).Str("departName", g.GetDepartName()).Int("status", g.GetUserStatus());
  j.Str("company", g.GetCompany()).Bool("isAdmin", g.GetIsAdmin());
  EmitJson(j);
  return ZpCliSession::kExitOk;
}

int Org(ZpCliSession& s, const ZpCliOptions&) {
  if (!WaitOrganisation(s)) return Fail("the organisation did not arrive");
  std::vector<std::string> departs, users;
  // The walk is depth first, so every department is printed before its children. The std::function
  // is needed because the lambda calls itself.
  std::function<void(const TzpDepart*)> walk = [&](const TzpDepart* d) {
    ZpJson j;
    j.Str("departID", d->departID).Str("name", d->departName).Str("parentID", d->parentID);
    j.Int("sortIndex", d->sortIndex);
    departs.push_back(j.Text());
    for (const TzpDepart* c : d->children) walk(c);
  };
  TzpDepartVector roots;
  s.Mgr().Departs().GetRootDeparts(roots);
  for (const TzpDepart* d : roots) walk(d);
  // Users are printed as one flat list and refer to departments by departID.
  for (const TzpUser* u : s.Mgr().Users().Users()) {
    ZpJson j;
    j.Str("userID", u->userID).Str("name", u->userName).Str("departID", u->departID).Str("sign", u->sign);
    j.Int("headIndex", u->headIndex).Int("status", u->status).Bool("admin", u->admin);
    users.push_back(j.Text());
  }
  EmitJson(
      ZpJson().Str("event", "org").Raw("departs", ZpJson::Array(departs)).Raw("users", ZpJson::Array(users)));
  return ZpCliSession::kExitOk;
}

// The user's name, "" for a user the organisation does not hold.
std::string UserName(ZpCliSession& s, const std::string& userID) {
  const TzpUser* u = s.Mgr().Users().FindUser(userID);
  return u ? u->userName : std::string();
}

// The contact groups with their members, and the recent contacts, once the organisation (for the
// names) and the contact data (401) are in.
int Contacts(ZpCliSession& s, const ZpCliOptions&) {
  TzpContactMgr& contacts = s.Mgr().Contacts();
  if (!s.RunUntil([&] { return OrganisationLoaded(s) && contacts.Loaded(); }, s.TimeoutMs()))
    return Fail(contacts.Loaded() ? "the organisation did not arrive" : "the contact groups did not arrive");
  std::vector<std::string> groups, lasts;
  TzpContactGroupList groupList;
  contacts.GetGroups(groupList);
  for (const TzpContactGroup* g : groupList) {
    std::vector<std::string> members;
    for (const auto& m : g->members) {
      ZpJson j;
      j.Str("memberID", m->memberID).Str("userID", m->userID).Str("userName", UserName(s, m->userID));
      j.Int("sortIndex", m->sortIndex);
      members.push_back(j.Text());
    }
    ZpJson j;
    j.Str("groupID", g->groupID).Str("groupName", g->groupName).Int("sortIndex", g->sortIndex);
    j.Raw("members", ZpJson::Array(members));
    groups.push_back(j.Text());
  }
  TzpContactLastList lastList;
  contacts.GetLastContacts(lastList);
  for (const TzpContactLast* c : lastList) {
    ZpJson j;
    j.Str("userID", c->userID).Str("userName", UserName(s, c->userID));
    j.Str("lastTime", zp::FormatDateTime(c->lastTime));
    lasts.push_back(j.Text());
  }
  EmitJson(ZpJson()
               .Str("event", "contacts")
               .Raw("groups", ZpJson::Array(groups))
               .Raw("lastContacts", ZpJson::Array(lasts)));
  return ZpCliSession::kExitOk;
}

// The teams with their members, once the organisation (for the names) and the team list (351) are in.
int Teams(ZpCliSession& s, const ZpCliOptions&) {
  TzpTeamMgr& teamMgr = s.Mgr().Teams();
  // Team members are listed with their names, so this waits for both the organisation and the team
  // list.
  if (!s.RunUntil([&] { return OrganisationLoaded(s) && teamMgr.Loaded(); }, s.TimeoutMs()))
    return Fail(teamMgr.Loaded() ? "the organisation did not arrive" : "the team list did not arrive");
  std::vector<std::string> teams;
  TzpTeamList teamList;
  teamMgr.GetTeams(teamList);
  for (const TzpTeam* t : teamList) {
    std::vector<std::string> members;
    for (const auto& item : t->items) {
      ZpJson j;
      j.Str("userID", item->userID)
          .Str("userName", UserName(s, item->userID))
          .Int("sortIndex", item->sortIndex);
      members.push_back(j.Text());
    }
    ZpJson j;
    j.Str("teamID", t->teamID).Str("teamName", t->teamName).Str("remark", t->remark);
    j.Str("lastTime", zp::FormatDateTime(t->lastTime)).Raw("members", ZpJson::Array(members));
    teams.push_back(j.Text());
  }
  EmitJson(ZpJson().Str("event", "teams").Raw("teams", ZpJson::Array(teams)));
  return ZpCliSession::kExitOk;
}

int Status(ZpCliSession& s, const ZpCliOptions& o) {
  int64_t status;
  // The status must be an integer from 0 to 7. Anything else, including trailing text, fails
  // before anything is sent.
  if (o.args.size() != 1 || !Number(o.args[0], status) || status < 0 || status > 7)
    return Fail("status needs a number from 0 to 7");
  // The result is not checked, so after a timeout the status change is still made.
  WaitOrganisation(s);
  s.Mgr().Users().ChangeMyStatus(static_cast<uint8_t>(status));
  // Flush reports whether the queued request went out. The command succeeds only if it did.
  if (!s.Flush()) return Fail("the status was not sent");
  EmitJson(ZpJson().Str("event", "status-set").Int("status", status));
  return ZpCliSession::kExitOk;
}

int Send(ZpCliSession& s, const ZpCliOptions& o, ZpChatScope scope) {
  const bool team = scope == ZpChatScope::kTeam;
  // Exactly two arguments are needed, so a text with spaces must arrive as one quoted argument.
  if (o.args.size() != 2) return Fail(team ? "send-team needs TEAMID TEXT" : "send needs USERID TEXT");
  const std::string& key = o.args[0];
  if (team) {
    // The key must name a loaded team or user. A timeout while waiting reads as an unknown key.
    if (!WaitTeams(s) || !s.Mgr().Teams().FindTeam(key)) return Fail("unknown team " + key);
  } else {
    if (!WaitOrganisation(s) || !s.Mgr().Users().FindUser(key)) return Fail("unknown user " + key);
  }
  TzpMsgContent content;
  content.items = MsgItemsFromText(o.args[1]);
  // Each picture is appended after the text, in the order of the --picture flags. The whole
  // command fails at the first path that is not a regular file.
  for (const std::string& path : o.All("--picture")) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return Fail("no such picture: " + path);
    // An absolute path keeps the source path in the picture triple valid whatever the working
    // folder.
    content.items.push_back(std::make_unique<TzpBitmapMsgItem>(std::filesystem::absolute(path).string()));
  }
  auto sent = s.Chat().SendMessage(key, scope, content);
  // nullopt comes only when there is no key or no element, for example empty text and no pictures.
  if (!sent) return Fail("nothing to send");
  if (!s.Flush()) return Fail("the message was not sent");
  ZpJson j;
  j.Str("event", "sent")
      .Str("to", key)
      .Bool("team", team)
      .Str("msgID", sent->msgID)
      .Int("pictures", sent->picturesSent);
  EmitJson(j);
  return ZpCliSession::kExitOk;
}

int Shake(ZpCliSession& s, const ZpCliOptions& o, ZpChatScope scope) {
  const bool team = scope == ZpChatScope::kTeam;
  if (o.args.size() != 1) return Fail("shake needs one id");
  // Unlike Send, the ID is not looked up in the loaded lists before the shake is queued.
  s.Chat().SendShake(o.args[0], scope);
  if (!s.Flush()) return Fail("the shake was not sent");
  EmitJson(ZpJson().Str("event", "shaken").Str("to", o.args[0]).Bool("team", team));
  return ZpCliSession::kExitOk;
}

int Listen(ZpCliSession& s, const ZpCliOptions& o) {
  int64_t count = -1, seconds = -1;
  if (o.Has("--count") && !Number(o.Flag("--count"), count)) return Fail("--count needs a number");
  if (o.Has("--seconds") && !Number(o.Flag("--seconds"), seconds)) return Fail("--seconds needs a number");
  // Both values default to -1, which means no limit. For example, --seconds 5 gives 5000 ms, while
  // no --seconds gives 2^40 ms, which is then capped to INT32_MAX below.
  const int64_t ms = seconds >= 0 ? seconds * 1000 : int64_t(1) << 40;
  s.SetEcho(o.Has("--echo"));
  // Only the first matching flag sets the file policy, in this order: --accept-files, --accept,
  // --refuse-files, --later.
  if (o.Has("--accept-files")) {
    std::error_code ec;
    // Errors go into ec, so a folder that cannot be made does not stop the policy from being set.
    std::filesystem::create_directories(o.Flag("--accept-files"), ec);
    s.Files().SetPolicy(ZpCliFiles::Policy::kAccept, o.Flag("--accept-files"));
  } else if (o.Has("--accept")) {
    s.Files().SetPolicy(ZpCliFiles::Policy::kAcceptHere);
  } else if (o.Has("--refuse-files")) {
    s.Files().SetPolicy(ZpCliFiles::Policy::kRefuse);
  } else if (o.Has("--later")) {
    s.Files().SetPolicy(ZpCliFiles::Policy::kLater);
  }
  EmitJson(ZpJson().Str("event", "listening"));
  // With count -1 the predicate is never true, so the loop runs until the time limit ends. Either
  // way the exit code is kExitOk.
  s.RunUntil([&] { return count >= 0 && s.ReceivedCount() >= count; },
             static_cast<int>(std::min<int64_t>(ms, INT32_MAX)));
  return ZpCliSession::kExitOk;
}

// Prints the rows of a history page.
class JsonPageSink : public TzpMsgPageSink {
 public:
  void BeginPage() override {}
  void AddMessage(const TzpMsgPageRow& row) override {
    ZpJson j;
    j.Str("event", "history-row").Str("msgID", row.msgID).Str("senderID", row.senderID);
    j.Str("senderName", row.senderName).Str("time", zp::FormatDateTime(row.time)).Int("kind", row.kind);
    // Rows of kind 0 or 1 carry a content stream, which is decoded to text. Other kinds print
    // their notice text.
    j.Str("text", row.kind == 0 || row.kind == 1 ? MsgContentText(row.content) : row.noticeText);
    EmitJson(j);
  }
  void EndPage() override {}
};

int History(ZpCliSession& s, const ZpCliOptions& o, bool team) {
  if (o.args.size() != 1) return Fail("history needs one id");
  int64_t page = 0;
  // A negative or non-numeric page fails. The value is later narrowed to int32_t for the query.
  if (o.Has("--page") && (!Number(o.Flag("--page"), page) || page < 0)) return Fail("--page needs a number");
  JsonPageSink sink;
  TzpEnhanceStream work;
  int64_t total = team
                      ? s.Mgr().Data().LoadTeamMsgPage(o.args[0], int32_t(page), work, sink, kHistoryPageSize)
                      : s.Mgr().Data().LoadMsgPage(o.args[0], int32_t(page), work, sink, kHistoryPageSize);
  // Rounds up: a total of 41 gives (41 + 19) / 20 = 3 pages, and a total of 0 gives 0 pages.
  int64_t pages = (total + kHistoryPageSize - 1) / kHistoryPageSize;
  EmitJson(ZpJson()
               .Str("event", "history")
               .Str("id", o.args[0])
               .Int("page", page)
               .Int("pages", pages)
               .Int("total", total));
  return ZpCliSession::kExitOk;
}

int TeamCreate(ZpCliSession& s, const ZpCliOptions& o) {
  if (o.args.size() < 2) return Fail("team-create needs NAME USERID...");
  // The team is created even if the team list did not arrive within the timeout.
  WaitTeams(s);
  const std::string teamID = NewGuidText();
  if (teamID.empty()) return Fail("no team id could be made");
  std::vector<std::string> ids{s.Mgr().Globals().GetUserID()};
  // The own ID comes first and duplicates are dropped. For example, own ID u1 with arguments NAME
  // u2 u2 u1 u3 gives u1, u2, u3.
  for (size_t i = 1; i < o.args.size(); ++i)
    if (std::find(ids.begin(), ids.end(), o.args[i]) == ids.end()) ids.push_back(o.args[i]);
  TzpTeamItemVector members;
  int32_t sort = 0;
  for (const std::string& id : ids) {
    auto item = std::make_unique<TzpTeamItem>();
    item->itemID = NewGuidText();
    item->teamID = teamID;
    item->userID = id;
    // The pre-increment makes sort indexes start at 1 and follow the order above.
    item->sortIndex = ++sort;
    members.push_back(std::move(item));
  }
  // SaveTeam's false result is reported as a member-ID failure, since that is the case this
  // message covers.
  if (!s.Mgr().Teams().SaveTeam(teamID, o.args[0], std::move(members)))
    return Fail("no team member id could be made");
  if (!s.Flush()) return Fail("the team was not sent");
  EmitJson(ZpJson().Str("event", "team-created").Str("team", teamID).Str("name", o.args[0]));
  return ZpCliSession::kExitOk;
}

int TeamQuit(ZpCliSession& s, const ZpCliOptions& o) {
  if (o.args.size() != 1) return Fail("team-quit needs TEAMID");
  WaitTeams(s);
  // QuitTeam returning false means the ID is not among the loaded teams.
  if (!s.Mgr().Teams().QuitTeam(o.args[0])) return Fail("unknown team " + o.args[0]);
  if (!s.Flush()) return Fail("the request was not sent");
  EmitJson(ZpJson().Str("event", "team-quit").Str("team", o.args[0]));
  return ZpCliSession::kExitOk;
}

// Offers a file and waits until its transfer ends.
int SendFile(ZpCliSession& s, const ZpCliOptions& o, bool team) {
  if (o.args.size() != 2)
    return Fail(team ? "send-team-file needs TEAMID PATH" : "send-file needs USERID PATH");
  const std::string& key = o.args[0];
  if (team) {
    if (!WaitTeams(s) || !s.Mgr().Teams().FindTeam(key)) return Fail("unknown team " + key);
  } else {
    if (!WaitOrganisation(s) || !s.Mgr().Users().FindUser(key)) return Fail("unknown user " + key);
  }
  std::string fileID;
  try {
    // For a user the key is the first argument, and for a team the third. Any exception the
    // manager throws, such as for a bad path, becomes a failure.
    fileID = s.Files().Mgr().SendFile(team ? "" : key, o.args[1], team ? key : "");
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  // A team file is always uploaded, because team members receive it from the server. A user file
  // is uploaded only with --offline. The second argument is true only for a user.
  if (team || o.Has("--offline")) s.Files().Mgr().StartUpload(fileID, !team);
  EmitJson(ZpJson().Str("event", "file-offered").Str("fileID", fileID).Str("to", key).Bool("team", team));
  // There is no timeout here: the wait ends when the transfer has an outcome or the loop stops for
  // another reason.
  s.RunUntil([&] { return s.Files().Outcome(fileID).has_value(); }, INT32_MAX);
  auto outcome = s.Files().Outcome(fileID);
  if (!outcome) return Fail("stopped before the transfer ended");
  // The outcome's value decides the exit code: true gives kExitOk, and false gives kExitFailed.
  return *outcome ? ZpCliSession::kExitOk : ZpCliSession::kExitFailed;
}

// One line of the shell: "send ID TEXT", "send-team ID TEXT", "shake ID", "shake-team ID",
// "status N", "send-file ID PATH [--offline]", "send-team-file ID PATH", "accept FILEID [DIR]",
// "refuse FILEID", "later FILEID", "cancel FILEID" or "quit".
void ShellLine(ZpCliSession& s, const std::string& line, bool& quit) {
  std::istringstream in(line);
  std::string cmd, id;
  in >> cmd;
  if (cmd.empty()) return;
  if (cmd == "quit") {
    quit = true;
    return;
  }
  in >> id;
  std::string text;
  std::getline(in, text);
  // Only the single space after the ID is removed, so a text starting with more spaces keeps the
  // others.
  if (!text.empty() && text[0] == ' ') text.erase(0, 1);
  TzpFileTransferMgr& files = s.Files().Mgr();
  // Every failure becomes an error event instead of an exception, so one bad line does not end the
  // shell.
  try {
    if ((cmd == "send" || cmd == "send-team") && !id.empty() && !text.empty()) {
      TzpMsgContent content;
      content.items = MsgItemsFromText(text);
      auto sent =
          s.Chat().SendMessage(id, cmd == "send-team" ? ZpChatScope::kTeam : ZpChatScope::kOneToOne, content);
      if (sent) EmitJson(ZpJson().Str("event", "queued").Str("to", id).Str("msgID", sent->msgID));
    } else if ((cmd == "shake" || cmd == "shake-team") && !id.empty()) {
      s.Chat().SendShake(id, cmd == "shake-team" ? ZpChatScope::kTeam : ZpChatScope::kOneToOne);
      EmitJson(ZpJson().Str("event", "queued").Str("to", id));
    } else if (cmd == "status" && !id.empty()) {
      int64_t status;
      // A status outside 0 to 7 is ignored without any event.
      if (Number(id, status) && status >= 0 && status <= 7)
        s.Mgr().Users().ChangeMyStatus(static_cast<uint8_t>(status));
    } else if ((cmd == "send-file" || cmd == "send-team-file") && !id.empty() && !text.empty()) {
      const bool team = cmd == "send-team-file",
                 offline = text.size() > 10 && text.compare(text.size() - 10, 10, " --offline") == 0;
      const std::string path = offline ? text.substr(0, text.size() - 10) : text;
      std::string fileID = files.SendFile(team ? "" : id, path, team ? id : "");
      if (team || offline) files.StartUpload(fileID, !team);
      EmitJson(ZpJson().Str("event", "file-offered").Str("fileID", fileID).Str("to", id).Bool("team", team));
    } else if (cmd == "accept" && !id.empty()) {
      if (text.empty()) {
        files.Accept(id);
      } else {
        // With a folder after the file ID the file goes into that folder, and without one it goes
        // to the default place.
        files.AcceptInto(id, text);
      }
    } else if (cmd == "refuse" && !id.empty()) {
      files.Refuse(id);
    } else if (cmd == "later" && !id.empty()) {
      files.ReceiveLater(id);
    } else if (cmd == "cancel" && !id.empty()) {
      files.CancelSend(id);
    } else {
      EmitJson(ZpJson().Str("event", "error").Str("message", "unknown shell line: " + line));
    }
  } catch (const std::exception& e) {
    EmitJson(ZpJson().Str("event", "error").Str("message", e.what()));
  }
}

// Reads commands from stdin (after the password line) until "quit" or its end, printing every
// event meanwhile; what was queued is written before the program ends.
int Shell(ZpCliSession& s, const ZpCliOptions& o) {
  // Both waits may time out, and the shell starts anyway.
  s.SetEcho(o.Has("--echo"));
  WaitOrganisation(s);
  WaitTeams(s);
  // The reader may outlive this call (blocked on stdin): it reaches the session only through
  // this shared gate, closed before returning.
  struct Gate {
    std::mutex m;
    ZpCliSession* session = nullptr;
    bool* quit = nullptr;
    std::atomic<bool> eof{false};
  };
  // The gate is shared, so the detached reader can keep using it after this function has returned.
  auto gate = std::make_shared<Gate>();
  bool quit = false;
  gate->session = &s;
  gate->quit = &quit;
  std::thread([gate] {
    std::string line;
    while (std::getline(std::cin, line)) {
      // Holding the mutex while checking and posting means no line can be posted after the gate is
      // closed below.
      std::lock_guard<std::mutex> lk(gate->m);
      if (!gate->session) return;
      ZpCliSession* session = gate->session;
      bool* q = gate->quit;
      // The line is copied into the posted call, so ShellLine runs on the session loop and not on
      // the reader thread.
      session->Loop().PostCall([session, line, q] { ShellLine(*session, line, *q); });
    }
    // Set when stdin ends or fails, which ends the wait below just as quit does.
    gate->eof = true;
  }).detach();
  EmitJson(ZpJson().Str("event", "ready"));
  // No timeout: the shell runs until "quit" or the end of stdin.
  s.RunUntil([&] { return quit || gate->eof.load(); }, INT32_MAX);
  {
    std::lock_guard<std::mutex> lk(gate->m);
    // Closing the gate before returning stops the reader from reaching the session or the local
    // quit flag afterwards.
    gate->session = nullptr;
  }
  // Lines already posted refer to this function's quit flag, so they are run now, while it still
  // exists. Flush then sends what they queued.
  s.Loop().ProcessPending();
  s.Flush();
  return ZpCliSession::kExitOk;
}

}  // namespace

int RunCliCommand(ZpCliSession& s, const ZpCliOptions& o) {
  using Handler = std::function<int(ZpCliSession&, const ZpCliOptions&)>;
  // The lambdas pass along the scope or team flag that the shared handlers take in addition to the
  // session and options.
  const std::map<std::string, Handler> commands = {
      {"whoami", Whoami},
      {"org", Org},
      {"contacts", Contacts},
      {"teams", Teams},
      {"status", Status},
      {"send", [](auto& s, auto& o) { return Send(s, o, ZpChatScope::kOneToOne); }},
      {"send-team", [](auto& s, auto& o) { return Send(s, o, ZpChatScope::kTeam); }},
      {"shake", [](auto& s, auto& o) { return Shake(s, o, ZpChatScope::kOneToOne); }},
      {"shake-team", [](auto& s, auto& o) { return Shake(s, o, ZpChatScope::kTeam); }},
      {"listen", Listen},
      {"history", [](auto& s, auto& o) { return History(s, o, false); }},
      {"team-history", [](auto& s, auto& o) { return History(s, o, true); }},
      {"team-create", TeamCreate},
      {"team-quit", TeamQuit},
      {"shell", Shell},
      {"send-file", [](auto& s, auto& o) { return SendFile(s, o, false); }},
      {"send-team-file", [](auto& s, auto& o) { return SendFile(s, o, true); }},
  };
  auto it = commands.find(o.command);
  if (it == commands.end()) {
    // An unknown command prints the usage text on stderr and returns kExitUsage, without running
    // any handler.
    std::fprintf(stderr, "zprov-cli: unknown command %s\n%s", o.command.c_str(), CliUsage());
    return ZpCliSession::kExitUsage;
  }
  return it->second(s, o);
}
