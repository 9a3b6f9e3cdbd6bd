// The chat protocol end to end: zprov-server with zprov-cli clients.
#include "ZpEndToEnd.h"
#include "foundation/TzpEnhanceStream.h"

namespace {

using Lines = std::vector<std::string>;

// The names checked come from SetUp's accounts and company. A wrong password makes the client exit
// with code 2, put the server's error text on stderr and emit no whoami event.
TEST_F(ZpEndToEndTest, LoginSucceedsOrFailsWithTheServersText) {
  Lines out;
  ASSERT_EQ(Run("alice", {"whoami"}, &out), 0);
  auto who = Events(out, "whoami");
  ASSERT_EQ(who.size(), 1u);
  EXPECT_EQ(JsonField(who[0], "userID"), Id("alice"));
  EXPECT_EQ(JsonField(who[0], "userName"), "张三");
  EXPECT_EQ(JsonField(who[0], "company"), "云雀测试");

  auto bad = Cli("alice", {"whoami"}, "wrong");
  bad->CloseStdin();
  EXPECT_EQ(bad->Wait(60000), 2);
  EXPECT_NE(bad->Stderr().find("帐号或密码错误"), std::string::npos) << bad->Stderr();
  EXPECT_EQ(Events(bad->Lines(), "whoami").size(), 0u);
}

TEST_F(ZpEndToEndTest, MessageAndPictureArriveAndAreStoredOnBothSides) {
  // A small picture file to send.
  const std::string pic = tmp.Path() + "dot.png";
  {
    std::ofstream f(pic, std::ios::binary);
    f << std::string("\x89PNG\r\n\x1a\n", 8) << std::string(64, 'p');
  }
  auto bob = Cli("bob", {"listen", "--seconds", "60"});
  // Waiting for "listening" makes sure bob is online before alice sends, so the message is
  // delivered live and not queued offline.
  ASSERT_TRUE(bob->WaitContains("\"event\":\"listening\""));
  ASSERT_EQ(Run("alice", {"send", Id("bob"), "你好 bob 😀", "--picture", pic}), 0);
  ASSERT_TRUE(bob->WaitContains("\"event\":\"picture\""));
  bob->Signal(SIGTERM);
  ASSERT_EQ(bob->Wait(60000), 0) << bob->Stderr();
  auto msgs = Events(bob->Lines(), "message");
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(JsonField(msgs[0], "from"), Id("alice"));
  const std::string text = JsonField(msgs[0], "text");
  // A zero result from rfind with position 0 is a prefix test: the received text starts with the
  // sent text, followed by a picture marker that the sender appended.
  EXPECT_EQ(text.rfind("你好 bob 😀[picture:", 0), 0u) << text;
  auto pics = Events(bob->Lines(), "picture");
  ASSERT_EQ(pics.size(), 1u);
  const std::string file = JsonField(pics[0], "file");
  // The received picture is stored under bob's own documents folder, in the Image folder of his
  // "Marten Files" tree.
  EXPECT_EQ(file.rfind(Docs("bob") + "/Marten Files/bob/Image/", 0), 0u) << file;
  std::ifstream got(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(got)), {});
  EXPECT_EQ(bytes.size(), 72u);

  // Both sides keep the message in their history: one row each, with bob's text and alice's msgID
  // matching what bob received live.
  Lines aliceHistory, bobHistory;
  ASSERT_EQ(Run("alice", {"history", Id("bob")}, &aliceHistory), 0);
  ASSERT_EQ(Run("bob", {"history", Id("alice")}, &bobHistory), 0);
  ASSERT_EQ(Events(aliceHistory, "history-row").size(), 1u) << ::testing::PrintToString(aliceHistory);
  ASSERT_EQ(Events(bobHistory, "history-row").size(), 1u) << ::testing::PrintToString(bobHistory);
  EXPECT_EQ(JsonField(Events(bobHistory, "history-row")[0], "text"), text);
  EXPECT_EQ(JsonField(Events(aliceHistory, "history-row")[0], "msgID"), JsonField(msgs[0], "msgID"));
}

TEST_F(ZpEndToEndTest, OfflineMessagesAreDeliveredOnce) {
  ASSERT_EQ(Run("alice", {"send", Id("carol"), "离线一"}), 0);
  ASSERT_EQ(Run("alice", {"send", Id("carol"), "离线二"}), 0);
  Lines first, second;
  // With `--count 2`, listen ends after two messages, and they must arrive in the order they were
  // sent.
  ASSERT_EQ(Run("carol", {"listen", "--count", "2", "--seconds", "20"}, &first), 0);
  auto msgs = Events(first, "message");
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_EQ(JsonField(msgs[0], "text"), "离线一");
  EXPECT_EQ(JsonField(msgs[1], "text"), "离线二");
  // Delivered once: the next login gets only what was sent since; had the first two been kept,
  // they would come before it.
  ASSERT_EQ(Run("alice", {"send", Id("carol"), "离线三"}), 0);
  ASSERT_EQ(Run("carol", {"listen", "--count", "1", "--seconds", "20"}, &second), 0);
  msgs = Events(second, "message");
  ASSERT_EQ(msgs.size(), 1u) << Join(second);
  EXPECT_EQ(JsonField(msgs[0], "text"), "离线三");
}

TEST_F(ZpEndToEndTest, TeamCreateMessageAndQuit) {
  Lines created;
  ASSERT_EQ(Run("alice", {"team-create", "项目组", Id("bob"), Id("carol")}, &created), 0);
  const std::string team = JsonField(Events(created, "team-created").at(0), "team");
  auto bob = Cli("bob", {"listen", "--count", "1"});
  ASSERT_TRUE(bob->WaitContains("\"event\":\"listening\""));
  ASSERT_EQ(Run("alice", {"send-team", team, "大家好"}), 0);
  ASSERT_EQ(bob->Wait(60000), 0);
  auto msgs = Events(bob->Lines(), "message");
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(JsonField(msgs[0], "team"), team);
  EXPECT_EQ(JsonField(msgs[0], "text"), "大家好");

  // Alice listens so she can see the team-member-left notice when carol quits.
  auto alice = Cli("alice", {"listen", "--seconds", "20"});
  ASSERT_TRUE(alice->WaitContains("\"event\":\"listening\""));
  ASSERT_EQ(Run("carol", {"team-quit", team}), 0);
  // WaitContains yields the matching line itself, so its fields can be read afterwards.
  auto left = alice->WaitContains("team-member-left");
  ASSERT_TRUE(left);
  EXPECT_EQ(JsonField(*left, "userID"), Id("carol"));
  Lines history;
  ASSERT_EQ(Run("bob", {"team-history", team}, &history), 0);
  // Bob's team history holds a single row, the team message; carol quitting adds no history row.
  EXPECT_EQ(Events(history, "history-row").size(), 1u);
}

TEST_F(ZpEndToEndTest, StatusChangesAreSeenByOthers) {
  auto bob = Cli("bob", {"listen", "--seconds", "30"});
  ASSERT_TRUE(bob->WaitContains("\"event\":\"listening\""));
  auto alice = Cli("alice", {"shell"});
  ASSERT_TRUE(alice->WaitContains("\"event\":\"ready\""));
  // Once alice's shell is ready, bob must see her status as 1 before the later changes are tested.
  auto online = bob->WaitLine([&](const std::string& l) {
    return JsonField(l, "event") == "status" && JsonField(l, "userID") == Id("alice") &&
           l.find("\"status\":1") != std::string::npos;
  });
  ASSERT_TRUE(online);
  alice->Write("status 4\n");
  ASSERT_TRUE(bob->WaitLine([&](const std::string& l) {
    return JsonField(l, "userID") == Id("alice") && l.find("\"status\":4") != std::string::npos;
  }));
  alice->Write("status 6\n");  // invisible: others see offline
  ASSERT_TRUE(bob->WaitLine([&](const std::string& l) {
    return JsonField(l, "userID") == Id("alice") && l.find("\"status\":0") != std::string::npos;
  }));
  alice->Write("quit\n");
  EXPECT_EQ(alice->Wait(60000), 0);
}

// A second login of the same account makes the first client report logged-in-elsewhere and exit
// with code 5.
TEST_F(ZpEndToEndTest, SameAccountTwiceLogsTheFirstOut) {
  auto first = Cli("alice", {"listen", "--seconds", "30"});
  ASSERT_TRUE(first->WaitContains("\"event\":\"listening\""));
  ASSERT_EQ(Run("alice", {"whoami"}), 0);
  ASSERT_TRUE(first->WaitContains("logged-in-elsewhere"));
  EXPECT_EQ(first->Wait(60000), 5);
}

TEST_F(ZpEndToEndTest, ServerRestartMidSessionLosesNothingQueued) {
  auto bob = Cli("bob", {"listen", "--count", "2", "--seconds", "60"});
  ASSERT_TRUE(bob->WaitContains("\"event\":\"listening\""));
  auto alice = Cli("alice", {"shell"});
  ASSERT_TRUE(alice->WaitContains("\"event\":\"ready\""));
  alice->Write("send " + Id("bob") + " before\n");
  ASSERT_TRUE(bob->WaitContains("before"));

  // The ports are saved so the restarted server listens on the same address the running clients
  // reconnect to.
  const uint16_t same = port, sameFile = filePort;
  // SIGKILL gives the server no chance to shut down in order, so anything that survives has to
  // come from stored state or from the clients.
  server->Signal(SIGKILL);
  server->Wait(kWaitMs);
  server.reset();
  // With the server down, the shell reports the message as queued with a msgID, and it is sent
  // after reconnecting.
  alice->Write("send " + Id("bob") + " while the server is down\n");
  ASSERT_TRUE(alice->WaitLine([](const std::string& l) {
    return JsonField(l, "event") == "queued" && l.find("\"msgID\"") != std::string::npos;
  }));
  // A 500 ms pause comes before the restart.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  StartServer(same, sameFile);
  ASSERT_EQ(port, same);
  ASSERT_TRUE(bob->WaitContains("while the server is down", 60000))
      << ::testing::PrintToString(bob->Lines()) << ::testing::PrintToString(alice->Lines())
      << server->Stderr();
  EXPECT_EQ(bob->Wait(60000), 0);
  // Exactly two messages: the queued one arrives, and "before" is not delivered a second time
  // after the restart.
  EXPECT_EQ(Events(bob->Lines(), "message").size(), 2u);
  alice->Write("quit\n");
  EXPECT_EQ(alice->Wait(60000), 0);
}

// A message whose sender field names someone else is dropped by the server.
TEST_F(ZpEndToEndTest, ForgedSenderIsDropped) {
  auto carol = Cli("carol", {"listen", "--count", "1", "--seconds", "30"});
  ASSERT_TRUE(carol->WaitContains("\"event\":\"listening\""));

  // The raw socket is logged in as alice, so the server knows the real sender of the frames that
  // follow.
  const int fd = RawLogin("alice");
  ASSERT_GE(fd, 0);
  // Builds a chat frame addressed to carol, with a chosen sender field, a fixed date value of
  // 46000, msgID "m-" plus the text, and content made of a default font record, the text length
  // and each byte preceded by the value 1.
  auto message = [&](const std::string& sender, const std::string& text) {
    return Frame(ZpCommand::cmdChatMessage, [&](TzpNetPacket& p) {
      TzpEnhanceStream content;
      content.WriteFont(TzpFontRecord{}).WriteUInt32(uint32_t(text.size()));
      for (char c : text) content.WriteUInt32(1).WriteByte(uint8_t(c));
      p.WriteText(Id("carol"))
          .WriteText(sender)
          .WriteDateTime(46000)
          .WriteText("m-" + text)
          .WriteStream(content);
    });
  };
  // Both frames go out in a single send with the forged one first; carol listens with `--count 1`,
  // so if the forged frame were delivered it would be her one message.
  const std::string bytes = message(Id("bob"), "forged") + message(Id("alice"), "genuine");
  ASSERT_EQ(send(fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
  ASSERT_EQ(carol->Wait(60000), 0);
  close(fd);
  auto msgs = Events(carol->Lines(), "message");
  // Only the genuine frame reaches carol, and its sender is alice.
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(JsonField(msgs[0], "text"), "genuine");
  EXPECT_EQ(JsonField(msgs[0], "from"), Id("alice"));
}

}  // namespace
