// The real zprov-cli against the server: `teams` lists a team another user created with
// team-create, `contacts` the contact group the client core saved and the recent contact a message
// made, each as one JSON object matching what the server holds. Against a server that logs in and
// sends neither list, both fail with their reason.
#include <vector>

#include "ZpProcess.h"
#include "ZpScriptedPeer.h"
#include "ZpServerTestSupport.h"
#include "ZpTempDir.h"
#include "foundation/ZpCommon.h"
#include "model/TzpContactMgr.h"
#include "model/TzpUserMgr.h"
#include "platform/TzpMessageWindow.h"
#include "platform/ZpDateTime.h"
#include "ports/TzpUiPorts.h"
#include "server/TzpContactRepository.h"
#include "server/TzpTeamRepository.h"

#include "ZpClientCoreSupport.h"

namespace {

using namespace zptest;

// Fixture running the built zprov-cli binary against the server from ServerTest; its helpers
// rebuild, from the server's rows and the fixture users, the exact JSON line each list command
// must print, so tests compare whole lines.
class CliListsClientTest : public ServerTest {
 protected:
  // Runs zprov-cli as `user` to its end; its exit code, its stdout lines in `lines`.
  int RunCli(const TestUser& user, std::vector<std::string> command, std::vector<std::string>& lines) {
    // Each user gets its own documents folder under tmp, so runs as different users keep apart;
    // the password goes over stdin, not the command line.
    std::vector<std::string> args = {std::string(ZPROV_BIN_DIR) + "/zprov-cli",
                                     "--server",
                                     "127.0.0.1:" + std::to_string(host->Port()),
                                     "--login",
                                     user.login,
                                     "--password-stdin",
                                     "--documents",
                                     tmp.Path() + "docs-" + user.login,
                                     "--timeout",
                                     "30"};
    // The command follows the options, and command[0] names it in a failure message, so callers
    // must pass at least one element.
    args.insert(args.end(), command.begin(), command.end());
    ZpProcess p(args);
    p.Write(user.password + "\n");
    p.CloseStdin();
    // kProcessMs (60 000 ms) is twice the 30 seconds given to --timeout.
    const int code = p.Wait(kProcessMs);
    // lines is overwritten on every run, so a caller may reuse one vector for several runs.
    lines = p.Lines();
    // A nonzero exit records a non-fatal failure with the CLI's stderr and still returns the code,
    // leaving the caller's ASSERT_EQ to stop the test.
    if (code != 0) ADD_FAILURE() << user.login << " " << command[0] << ": " << p.Stderr();
    return code;
  }
  // The one output line of the event, or "" (with a failure) when there is not exactly one.
  static std::string EventLine(const std::vector<std::string>& lines, const std::string& event) {
    std::vector<std::string> hits;
    for (const std::string& l : lines)
      if (JsonField(l, "event") == event) hits.push_back(l);
    // EXPECT, not ASSERT: with zero or several matches the test goes on, and the empty string
    // returned makes the caller's whole-line comparison fail as well.
    EXPECT_EQ(hits.size(), 1u) << event;
    return hits.size() == 1 ? hits[0] : "";
  }
  // An id that is not one of the four fixture users gives "", so the expected JSON then differs
  // from the output.
  std::string NameOf(const std::string& userID) const {
    for (const TestUser* u : {&alice, &bob, &carol, &dave})
      if (u->userID == userID) return u->name;
    return "";
  }
  // Joins already-encoded JSON items with commas and no spaces: {"{a}","{b}"} gives "[{a},{b}]",
  // an empty vector "[]".
  static std::string Array(const std::vector<std::string>& items) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
    return out + "]";
  }

  static constexpr int kProcessMs = 60000;
  ZpTempDir tmp;
};

TEST_F(CliListsClientTest, TeamsListsATeamAnotherUserCreated) {
  std::vector<std::string> out;
  ASSERT_EQ(RunCli(alice, {"team-create", "项目组", bob.userID}, out), 0);
  const std::string teamID = JsonField(EventLine(out, "team-created"), "team");
  ASSERT_EQ(teamID.size(), 36u);

  // Bob lists teams though alice created this one; he is a member through the id passed to
  // team-create.
  ASSERT_EQ(RunCli(bob, {"teams"}, out), 0);
  TzpTeamRow team;
  std::vector<TzpTeamMemberRow> members;
  host->RunOnLoop([&] {
    // value_or gives an empty row when the team is missing, so the next assert fails on the id.
    team = host->Store().Teams().FindTeam(teamID).value_or(TzpTeamRow{});
    members = host->Store().Teams().TeamMembers(teamID);
  });
  ASSERT_EQ(team.teamID, teamID);
  ASSERT_EQ(members.size(), 2u);
  std::vector<std::string> items;
  // Expected items follow the order and sortIndex the repository returns, so the CLI must keep
  // both as the server holds them.
  for (const TzpTeamMemberRow& m : members)
    items.push_back(R"({"userID":")" + m.userID + R"(","userName":")" + NameOf(m.userID) +
                    R"(","sortIndex":)" + std::to_string(m.sortIndex) + "}");
  // Concatenating the names checks order as well as membership: alice first, then bob.
  EXPECT_EQ(NameOf(members[0].userID) + NameOf(members[1].userID), alice.name + bob.name);
  // lastTime goes through the same zp::FormatDateTime as the CLI's text, so the value is checked,
  // not the format; remark is expected empty.
  EXPECT_EQ(EventLine(out, "teams"), R"({"event":"teams","teams":[{"teamID":")" + teamID +
                                         R"(","teamName":"项目组","remark":"","lastTime":")" +
                                         zp::FormatDateTime(team.lastTime) + R"(","members":)" +
                                         Array(items) + "}]}");
}

TEST_F(CliListsClientTest, ContactsListsTheGroupTheClientCoreSavedAndTheRecentContact) {
  // A message to bob makes him alice's recent contact.
  {
    auto a = Online(alice);
    a->SendBody(ZpCommand::cmdChatMessage, MessageBody(bob.userID, alice.userID, "m-1", "hi"));
    Sync(*a);
  }
  const std::string groupID = NewGuidText();
  std::vector<std::string> memberIDs;
  {
    // The full client core signs in as alice on its own loop; the UI port registered with it
    // receives the login result in ui.result.
    zp::TzpPlainMessageLoop loop;
    ZpLoginUi ui;
    auto mgr = MakeClientCore(tmp.Path() + "program/", tmp.Path() + "core-docs", host->Port());
    ZpUiRegistration registration(mgr->Ui(), &ui);
    auto run = [&](const std::function<bool()>& done) { return loop.RunUntil(done, kWaitMs); };
    mgr->Connect();
    mgr->Login(alice.login, alice.password, 1);
    ASSERT_TRUE(run([&] { return ui.result == 1; }));
    ASSERT_TRUE(run([&] { return mgr->Contacts().Loaded(); }));
    TzpContactInfoVector members;
    int32_t sort = 0;
    for (const TestUser* u : {&bob, &carol}) {
      auto m = std::make_unique<TzpContactInfo>();
      m->memberID = NewGuidText();
      m->userID = u->userID;
      m->sortIndex = ++sort;
      memberIDs.push_back(m->memberID);
      members.push_back(std::move(m));
    }
    // The group is saved only after the contact list has loaded; bob carries sortIndex 1 and carol
    // 2.
    ASSERT_TRUE(mgr->Contacts().SaveGroup(groupID, "同事", std::move(members)));
    // The block ends only once the server holds both members, so the CLI started afterwards reads
    // the saved group.
    ASSERT_TRUE(
        WaitOnLoop([&] { return host->Store().Contacts().ContactMembers(alice.userID).size() == 2; }));
  }

  std::vector<std::string> out;
  ASSERT_EQ(RunCli(alice, {"contacts"}, out), 0);
  std::vector<TzpRecentContactRow> recent;
  host->RunOnLoop([&] { recent = host->Store().Contacts().RecentContacts(alice.userID); });
  ASSERT_EQ(recent.size(), 1u);
  ASSERT_EQ(recent[0].userID, bob.userID);
  const std::string members = Array({
      R"({"memberID":")" + memberIDs[0] + R"(","userID":")" + bob.userID + R"(","userName":")" + bob.name +
          R"(","sortIndex":1})",
      R"({"memberID":")" + memberIDs[1] + R"(","userID":")" + carol.userID + R"(","userName":")" +
          carol.name + R"(","sortIndex":2})",
  });
  // The group itself is expected with sortIndex 0, and lastContacts carries only bob with the
  // stored time.
  EXPECT_EQ(EventLine(out, "contacts"), R"({"event":"contacts","groups":[{"groupID":")" + groupID +
                                            R"(","groupName":"同事","sortIndex":0,"members":)" + members +
                                            R"(}],"lastContacts":[{"userID":")" + bob.userID +
                                            R"(","userName":")" + bob.name + R"(","lastTime":")" +
                                            zp::FormatDateTime(recent[0].lastTime) + R"("}]})");
}

// A server that accepts the login and sends no team list or contact data: each command ends with
// exit code 3 and names what did not arrive, printing no list.
TEST(CliListsWithoutDataTest, AListThatDoesNotArriveFailsWithItsReason) {
  constexpr int kExitFailed = 3;
  struct Case {
    std::string command, error;
  };
  const Case cases[] = {{"contacts", "the contact groups did not arrive"},
                        {"teams", "the team list did not arrive"}};
  ZpTempDir tmp;
  // The cases run side by side: each waits out its time-out.
  std::vector<std::unique_ptr<ZpScriptedPeer>> peers;
  // Every process starts before any waiting, each against its own scripted peer and documents
  // folder; clis is declared after peers, so the processes are destroyed first.
  std::vector<std::unique_ptr<ZpProcess>> clis;
  for (const Case& c : cases) {
    peers.push_back(std::make_unique<ZpScriptedPeer>());
    clis.push_back(std::make_unique<ZpProcess>(std::vector<std::string>{
        std::string(ZPROV_BIN_DIR) + "/zprov-cli", "--server",
        "127.0.0.1:" + std::to_string(peers.back()->Port()), "--login", "alice", "--password-stdin",
        "--documents", tmp.Path() + "docs-" + c.command, "--timeout", "3", c.command}));
    clis.back()->Write("pw\n");
    clis.back()->CloseStdin();
  }
  for (size_t i = 0; i < peers.size(); ++i) {
    ZpScriptedPeer& peer = *peers[i];
    ASSERT_TRUE(peer.rec.WaitFor([](const std::vector<RecordedEvent>& events) {
      for (const RecordedEvent& e : events)
        if (e.type == kLogicReadCompleted && e.command == Code(ZpCommand::cmdLogin)) return true;
      return false;
    }));
    // The login reply is the only packet this peer sends, so the list the command waits for never
    // comes.
    peer.Reply(ZpCommand::cmdLogin, [](TzpNetPacket& p) {
      p.WriteText("u-alice").WriteText("张三").WriteText("").WriteInt32(1).WriteText("d-1").WriteText(
          "研发部");
    });
  }
  for (size_t i = 0; i < clis.size(); ++i) {
    SCOPED_TRACE(cases[i].command);
    ZpProcess& cli = *clis[i];
    // 60 seconds leaves ample room beyond the CLI's 3-second --timeout.
    EXPECT_EQ(cli.Wait(60000), kExitFailed) << cli.Stderr();
    EXPECT_NE(cli.Stderr().find(cases[i].error), std::string::npos) << cli.Stderr();
    // Bools add as 0 or 1: exactly one login event, one error event carrying the case's message,
    // and no event named after the command.
    size_t logins = 0, errors = 0, lists = 0;
    for (const std::string& line : cli.Lines()) {
      const std::string event = JsonField(line, "event");
      logins += event == "login";
      errors += event == "error" && JsonField(line, "message") == cases[i].error;
      lists += event == cases[i].command;
    }
    EXPECT_EQ(logins, 1u);
    EXPECT_EQ(errors, 1u);
    EXPECT_EQ(lists, 0u);
  }
}

}  // namespace
