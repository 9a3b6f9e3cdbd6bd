// Sending and receiving between two users of one computer: the commands queued for the server,
// the stored history on both sides and the received pictures in the image folder.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>

#include "../storage/ZpStorageFixture.h"
#include "ZpChatTestSupport.h"
#include "chat/TzpChatInbox.h"
#include "chat/TzpChatOutbox.h"
#include "chat/ZpMsgText.h"
#include "foundation/ZpPlainFileName.h"
#include "ports/TzpGlobalVars.h"
#include "protocol/TzpChatBodies.h"
#include "storage/TzpClientConfig.h"
#include "storage/TzpClientData.h"
#include "storage/TzpMemorySecretStore.h"

namespace {

constexpr ZpChatScope kOneToOne = ZpChatScope::kOneToOne;
constexpr ZpChatScope kTeam = ZpChatScope::kTeam;

// One logged-in client: session values, folders, database, outbox and inbox; requests go to
// `sender`.
struct ZpChatSide {
  // Both sides share the same program and documents folders; only the user id, name and login code
  // set on the globals tell them apart.
  ZpChatSide(const std::string& programDir, const std::string& documentsDir, const std::string& userID,
             const std::string& loginCode, TzpPacketSender& sender)
      : config(programDir, documentsDir) {
    globals.SetUserID(userID);
    globals.SetUserName(userID);
    globals.SetLoginCode(loginCode);
    // The globals are filled in before they are attached, and the database is created only after
    // the config and the secret store exist.
    config.AttachGlobals(&globals);
    data = std::make_unique<TzpClientData>(config, secrets);
    data->AttachGlobals(&globals);
    outbox = std::make_unique<TzpChatOutbox>(*data, config, globals, sender);
    inbox = std::make_unique<TzpChatInbox>(*data, config);
  }

  TzpGlobalVars globals;
  TzpClientConfig config;
  TzpMemorySecretStore secrets;
  std::unique_ptr<TzpClientData> data;
  std::unique_ptr<TzpChatOutbox> outbox;
  std::unique_ptr<TzpChatInbox> inbox;
};

struct ZpPageRow {
  // 0 for a message this side sent and 1 for one it received, as the history checks below expect.
  int32_t kind;
  std::string msgID, senderID, text;
  ZpBytes content;
};

// Keeps one history page as the history window would get it.
class ZpPageRecorder : public TzpMsgPageSink {
 public:
  // Each page starts empty, so rows keeps only the page loaded last.
  void BeginPage() override { rows.clear(); }
  void AddMessage(const TzpMsgPageRow& r) override {
    // Keeps the raw content bytes along with their readable text, so a test can compare stored
    // bytes with what went on the wire.
    ZpPageRow row{r.kind, r.msgID, r.senderID, {}, StreamBytes(r.content)};
    row.text = MsgContentText(r.content);
    rows.push_back(row);
  }
  void EndPage() override {}
  std::vector<ZpPageRow> rows;
};

ZpBytes FileBytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  // A file that cannot be opened gives an empty byte vector, because the stream iterator range is
  // then empty.
  return ZpBytes(std::istreambuf_iterator<char>(f), {});
}

class TzpChatExchangeTest : public ZpStorageTest {
 protected:
  TzpChatExchangeTest()
      : me(programDir, documentsDir, "me", "me01", sender),
        peer(programDir, documentsDir, "peer", "peer01", sender) {}

  std::string SourceFile(const std::string& name, const std::string& bytes) {
    // Source pictures live under src in the test's temporary folder, apart from the image folders
    // where received pictures go.
    fs::create_directories(tmp.Path() + "src");
    const std::string path = tmp.Path() + "src/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  static TzpMsgContent Content(std::initializer_list<TzpMsgItem*> items) {
    TzpMsgContent c;
    // Each raw item is handed to the content's item list.
    for (TzpMsgItem* i : items) c.items.emplace_back(i);
    return c;
  }

  std::vector<ZpPageRow> History(ZpChatSide& side, const std::string& key, ZpChatScope scope) {
    TzpEnhanceStream work;
    ZpPageRecorder page;
    const int64_t total = scope == kTeam ? side.data->LoadTeamMsgPage(key, 0, work, page, 20)
                                         : side.data->LoadMsgPage(key, 0, work, page, 20);
    // The total the store reports must equal the rows on this page, so every stored message of the
    // conversation came back in this one page.
    EXPECT_EQ(total, int64_t(page.rows.size()));
    return page.rows;
  }

  // A picture command from `from` as the receiving side gets it.
  static TzpRef<TzpNetPacket> Picture(ZpCommand command, const std::string& target, const std::string& from,
                                      const std::string& name, const std::string& msgID, int32_t position,
                                      const std::string& bytes) {
    return MakeReceived(command, [&](TzpEnhanceStream& s) {
      TzpChatPictureBody b;
      b.targetID = target;
      b.senderID = from;
      b.transferName = name;
      b.msgID = msgID;
      b.position = position;
      b.data.Write(bytes.data(), bytes.size());
      WriteChatPicture(s, b);
    });
  }

  // Declared before me and peer because both sides keep a reference to it and members are built in
  // declaration order.
  ZpRecordingSender sender;  // what both sides queue for the server
  ZpChatSide me;
  ZpChatSide peer;
};

TEST_F(TzpChatExchangeTest, TwoPicturesGoAfterTheirMessageInElementOrderAndArriveOnTheOtherSide) {
  const std::string a = SourceFile("a.png", "bytes of a");
  const std::string b = SourceFile("b.JPG", "bytes of b");
  TzpMsgContent content =
      Content({new TzpCharMsgItem('h'), new TzpBitmapMsgItem(a), new TzpFaceMsgItem("smile"),
               new TzpBitmapMsgItem(b), new TzpCharMsgItem('i')});
  const std::optional<TzpSentMessage> sent = me.outbox->SendMessage("peer", kOneToOne, content);
  ASSERT_TRUE(sent);
  // 36 characters, the length of a GUID in its text form.
  EXPECT_EQ(sent->msgID.size(), 36u);
  EXPECT_EQ(sent->picturesSent, 2);
  // The message goes first, then one picture command for each picture element, in element order.
  ASSERT_EQ(sender.Commands(), (std::vector<ZpCommand>{ZpCommand::cmdChatMessage, ZpCommand::cmdChatPicture,
                                                       ZpCommand::cmdChatPicture}));

  TzpChatMessageBody msg = ReadChatMessage(sender.Received(0)->Stream());
  EXPECT_EQ(msg.targetID, "peer");
  EXPECT_EQ(msg.senderID, "me");
  EXPECT_EQ(msg.msgID, sent->msgID);
  // Only the whole day travels, so the day on the wire is the sent day with its fraction cut off.
  EXPECT_EQ(msg.day, std::trunc(sent->day));
  EXPECT_EQ(StreamBytes(msg.content), StreamBytes(me.outbox->LastContent()));
  TzpMsgContent wire;
  wire.Load(msg.content, "");
  const std::string names[] = {static_cast<TzpBitmapMsgItem&>(*wire.ItemAt(1)).TransferName(),
                               static_cast<TzpBitmapMsgItem&>(*wire.ItemAt(3)).TransferName()};
  const std::string sources[] = {a, b};
  const std::string bytes[] = {"bytes of a", "bytes of b"};
  for (int i = 0; i < 2; ++i) {
    TzpChatPictureBody pic = ReadChatPicture(sender.Received(size_t(1 + i))->Stream());
    EXPECT_EQ(pic.targetID, "peer");
    EXPECT_EQ(pic.senderID, "me");
    EXPECT_EQ(pic.msgID, sent->msgID);
    // The elements are h, a, smile, b, i at positions 0 to 4, so the pictures sit at positions 1
    // and 3, that is 1 + 2 * i.
    EXPECT_EQ(pic.position, 1 + 2 * i);
    EXPECT_EQ(pic.transferName, names[i]);
    EXPECT_EQ(StreamBytes(pic.data), ZpBytes(bytes[i].begin(), bytes[i].end()));
    // The sender keeps its own copy under the transfer name, for its history.
    EXPECT_EQ(FileBytes(fs::path(me.config.GetImageDir()) / names[i]), FileBytes(sources[i]));
  }
  // A transfer name is 36 characters followed by the source's extension, with its case kept:
  // "b.JPG" gives a name ending in ".JPG".
  EXPECT_EQ(names[1].substr(36), ".JPG");

  // Stored on the sending side as sent.
  const std::string text = "h[picture:" + names[0] + "][face:smile][picture:" + names[1] + "]i";
  std::vector<ZpPageRow> mine = History(me, "peer", kOneToOne);
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0].kind, 0);
  EXPECT_EQ(mine[0].msgID, sent->msgID);
  EXPECT_EQ(mine[0].text, text);
  // The stored content is byte for byte what went on the wire.
  EXPECT_EQ(mine[0].content, StreamBytes(msg.content));

  // The receiving side: message first, then its pictures.
  auto packet = sender.Received(0);
  TzpReceivedMessage got = TzpChatInbox::ReadMessage(*packet, kOneToOne);
  EXPECT_FALSE(got.team);
  // On the receiving side a one-to-one message is keyed by its sender, "me".
  EXPECT_EQ(got.key, "me");
  peer.inbox->Store(got);
  TzpMsgContent shown;
  shown.Load(got.body.content, peer.inbox->ImageDir());
  // Before its picture arrives the message's picture element has no file to reload.
  EXPECT_FALSE(shown.ReloadPicture(1));
  for (int i = 0; i < 2; ++i) {
    std::optional<TzpReceivedPicture> pic =
        peer.inbox->ReceivePicture(*sender.Received(size_t(1 + i)), kOneToOne);
    ASSERT_TRUE(pic);
    EXPECT_EQ(pic->key, "me");
    EXPECT_EQ(pic->msgID, sent->msgID);
    EXPECT_EQ(pic->position, 1 + 2 * i);
    EXPECT_EQ(pic->filePath, (fs::path(peer.config.GetImageDir()) / names[i]).string());
    EXPECT_EQ(FileBytes(pic->filePath), ZpBytes(bytes[i].begin(), bytes[i].end()));
    // Once received, the picture at that position can be reloaded into the message already shown.
    EXPECT_TRUE(shown.ReloadPicture(pic->position));
  }
  std::vector<ZpPageRow> theirs = History(peer, "me", kOneToOne);
  ASSERT_EQ(theirs.size(), 1u);
  EXPECT_EQ(theirs[0].kind, 1);
  EXPECT_EQ(theirs[0].senderID, "me");
  EXPECT_EQ(theirs[0].msgID, sent->msgID);
  EXPECT_EQ(theirs[0].text, text);
}

TEST_F(TzpChatExchangeTest, TeamMessageAndPictureAreStoredOnBothSides) {
  const std::string a = SourceFile("c.gif", "GIF89a");
  TzpMsgContent content = Content({new TzpStrMsgItem("好"), new TzpBitmapMsgItem(a)});
  const std::optional<TzpSentMessage> sent = me.outbox->SendMessage("team-1", kTeam, content);
  ASSERT_TRUE(sent);
  ASSERT_EQ(sender.Commands(),
            (std::vector<ZpCommand>{ZpCommand::cmdTeamMessage, ZpCommand::cmdTeamPicture}));
  TzpChatPictureBody pic = ReadChatPicture(sender.Received(1)->Stream());
  EXPECT_EQ(pic.targetID, "team-1");
  // The picture follows the single text element, so its position is 1.
  EXPECT_EQ(pic.position, 1);

  std::vector<ZpPageRow> mine = History(me, "team-1", kTeam);
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0].kind, 0);
  EXPECT_EQ(mine[0].senderID, "me");

  auto packet = sender.Received(0);
  TzpReceivedMessage got = TzpChatInbox::ReadMessage(*packet, kTeam);
  EXPECT_TRUE(got.team);
  // A team message is keyed by the team, not by the sender.
  EXPECT_EQ(got.key, "team-1");
  EXPECT_EQ(got.body.senderID, "me");
  peer.inbox->Store(got);
  std::optional<TzpReceivedPicture> r = peer.inbox->ReceivePicture(*sender.Received(1), kTeam);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->team);
  EXPECT_EQ(r->key, "team-1");

  std::vector<ZpPageRow> theirs = History(peer, "team-1", kTeam);
  ASSERT_EQ(theirs.size(), 1u);
  EXPECT_EQ(theirs[0].kind, 1);
  EXPECT_EQ(theirs[0].senderID, "me");
  EXPECT_EQ(theirs[0].text, "好[picture:" + pic.transferName + "]");
}

// A picture is written only where its message, from its sender, names it, and only once.
TEST_F(TzpChatExchangeTest, OnlyPicturesTheirMessageNamesAreWrittenOnce) {
  const std::string a = SourceFile("a.png", "bytes of a");
  TzpMsgContent content =
      Content({new TzpCharMsgItem('a'), new TzpFaceMsgItem("smile"), new TzpBitmapMsgItem(a)});
  const std::optional<TzpSentMessage> sent = me.outbox->SendMessage("peer", kOneToOne, content);
  ASSERT_TRUE(sent);
  auto packet = sender.Received(0);
  TzpReceivedMessage got = TzpChatInbox::ReadMessage(*packet, kOneToOne);
  peer.inbox->Store(got);
  const ZpBytes stored = History(peer, "me", kOneToOne).at(0).content;
  const std::string name = ReadChatPicture(sender.Received(1)->Stream()).transferName;
  const fs::path imageDir = peer.config.GetImageDir();

  struct Case {
    const char* what;
    ZpCommand command;
    std::string from, name, msgID;
    int32_t position;
  };
  // The content is a, smile and the picture at positions 0, 1 and 2; each case changes one thing
  // against the real picture and must be refused.
  const Case refused[] = {
      {"a position holding a face", ZpCommand::cmdChatPicture, "me", "x.png", sent->msgID, 1},
      {"another name at the picture's position", ZpCommand::cmdChatPicture, "me", "x.png", sent->msgID, 2},
      {"another sender", ZpCommand::cmdChatPicture, "mallory", name, sent->msgID, 2},
      {"another message", ZpCommand::cmdChatPicture, "me", name, "no-such-message", 2},
      {"a team picture", ZpCommand::cmdTeamPicture, "me", name, sent->msgID, 2},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    const ZpChatScope scope = c.command == ZpCommand::cmdTeamPicture ? kTeam : kOneToOne;
    EXPECT_FALSE(peer.inbox->ReceivePicture(
        *Picture(c.command, "peer", c.from, c.name, c.msgID, c.position, "forged"), scope));
  }
  // None of the refused pictures left a file behind.
  EXPECT_TRUE(fs::is_empty(imageDir));

  // The real one is written; a second one of that name, even from the sender, is not.
  ASSERT_TRUE(peer.inbox->ReceivePicture(*sender.Received(1), kOneToOne));
  EXPECT_FALSE(peer.inbox->ReceivePicture(
      *Picture(ZpCommand::cmdChatPicture, "peer", "me", name, sent->msgID, 2, "replaced"), kOneToOne));
  EXPECT_EQ(FileBytes(imageDir / name), FileBytes(a));
  // Receiving the picture does not change the stored message.
  EXPECT_EQ(History(peer, "me", kOneToOne).at(0).content, stored);
}

TEST_F(TzpChatExchangeTest, AFileOfThePicturesNameIsNeverReplaced) {
  const std::string a = SourceFile("a.png", "bytes of a");
  TzpMsgContent content = Content({new TzpBitmapMsgItem(a)});
  ASSERT_TRUE(me.outbox->SendMessage("peer", kOneToOne, content));
  const std::string name = ReadChatPicture(sender.Received(1)->Stream()).transferName;
  const fs::path target = fs::path(peer.config.GetImageDir()) / name;
  // A file is put in place under the picture's name before the picture arrives.
  std::ofstream(target, std::ios::binary) << "already here";
  peer.inbox->Store(TzpChatInbox::ReadMessage(*sender.Received(0), kOneToOne));
  // The picture is refused and the file that was already there keeps its bytes.
  EXPECT_FALSE(peer.inbox->ReceivePicture(*sender.Received(1), kOneToOne));
  const std::string kept = "already here";
  EXPECT_EQ(FileBytes(target), ZpBytes(kept.begin(), kept.end()));
}

TEST_F(TzpChatExchangeTest, ReceivedPictureNamesStayInsideTheImageFolder) {
  const fs::path imageDir = fs::canonical(me.config.GetImageDir());
  // Names that try to leave the folder through "..", absolute paths or backslashes, or that carry
  // control characters.
  const std::string names[] = {"../../evil.png",
                               "/tmp/abs.png",
                               "a/../../b.png",
                               "..",
                               "ctl\x01\x1f.png",
                               "sub\\..\\w.png",
                               "/",
                               "../"};
  int n = 0;
  std::set<std::string> seen;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // A message from the peer naming the picture, then the picture.
    const std::string msgID = "m" + std::to_string(++n);
    TzpReceivedMessage m;
    m.key = "peer";
    m.body.senderID = "peer";
    m.body.targetID = "me";
    m.body.msgID = msgID;
    m.body.content.WriteFont(DefaultMsgFont()).WriteUInt32(1).WriteUInt32(4).WriteText(name);
    // The message naming the picture is stored first, since only a picture its message names is
    // written.
    me.inbox->Store(m);
    const std::string data = "data:" + name;
    auto packet = Picture(ZpCommand::cmdChatPicture, "me", "peer", name, msgID, 0, data);
    std::optional<TzpReceivedPicture> r = me.inbox->ReceivePicture(*packet, kOneToOne);
    // Names are compared as PlainFileName reduces them, so a name reducing to one already written
    // counts as a repeat.
    if (!seen.insert(zp::PlainFileName(name)).second) {
      EXPECT_FALSE(r);  // "..", "/" and "../" all reduce to one name: the first one stays
      continue;
    }
    ASSERT_TRUE(r);
    const fs::path written = fs::canonical(r->filePath);
    EXPECT_EQ(written.parent_path(), imageDir);
    EXPECT_EQ(FileBytes(written), ZpBytes(data.begin(), data.end()));
    // No character of the written file name is below 0x20, so the control characters are gone.
    for (char c : written.filename().string()) EXPECT_GE(static_cast<unsigned char>(c), 0x20);

    // A message naming the same picture finds the same file.
    TzpMsgContent c;
    TzpEnhanceStream s;
    s.WriteFont(DefaultMsgFont()).WriteUInt32(1).WriteUInt32(4).WriteText(name);
    s.SetPosition(0);
    c.Load(s, me.inbox->ImageDir());
    // Loading a message with the same raw name gives the same file path as the one written, so
    // sender and receiver agree on it.
    EXPECT_EQ(fs::canonical(static_cast<TzpBitmapMsgItem&>(*c.items.at(0)).FilePath()), written);
    EXPECT_TRUE(c.ReloadPicture(0));
  }
  // Nothing was written anywhere else in the test's folders.
  for (const auto& e : fs::recursive_directory_iterator(tmp.Path())) {
    if (!e.is_regular_file()) continue;
    const std::string f = e.path().filename().string();
    if (f == "evil.png" || f == "abs.png" || f == "b.png" || f == "w.png") {
      EXPECT_EQ(fs::canonical(e.path()).parent_path(), imageDir) << e.path();
    }
  }
}

TEST_F(TzpChatExchangeTest, PicturesWithoutTargetNameOrDataOrBeforeLoginAreIgnored) {
  const fs::path imageDir = me.config.GetImageDir();
  // A picture with no target, with no name, or with no data is refused, and nothing is written.
  EXPECT_FALSE(me.inbox->ReceivePicture(*Picture(ZpCommand::cmdChatPicture, "", "peer", "x.png", "m", 0, "d"),
                                        kOneToOne));
  EXPECT_FALSE(me.inbox->ReceivePicture(*Picture(ZpCommand::cmdChatPicture, "me", "peer", "", "m", 0, "d"),
                                        kOneToOne));
  EXPECT_FALSE(me.inbox->ReceivePicture(
      *Picture(ZpCommand::cmdChatPicture, "me", "peer", "x.png", "m", 0, ""), kOneToOne));
  EXPECT_TRUE(fs::is_empty(imageDir));

  // With the login code cleared the side counts as not logged in, and even a complete picture is
  // refused.
  me.globals.SetLoginCode("");
  EXPECT_FALSE(me.inbox->ReceivePicture(
      *Picture(ZpCommand::cmdChatPicture, "me", "peer", "x.png", "m", 0, "d"), kOneToOne));
  EXPECT_TRUE(fs::is_empty(imageDir));
}

TEST_F(TzpChatExchangeTest, APictureWhoseSourceIsGoneStaysInTheMessageWithoutACommand) {
  TzpMsgContent content = Content({new TzpCharMsgItem('a'), new TzpBitmapMsgItem(tmp.Path() + "gone.png")});
  const std::optional<TzpSentMessage> sent = me.outbox->SendMessage("peer", kOneToOne, content);
  ASSERT_TRUE(sent);
  // The missing source gives no picture command, so nothing is counted as sent.
  EXPECT_EQ(sent->picturesSent, 0);
  ASSERT_EQ(sender.Commands(), (std::vector<ZpCommand>{ZpCommand::cmdChatMessage}));
  TzpMsgContent wire;
  TzpChatMessageBody msg = ReadChatMessage(sender.Received(0)->Stream());
  wire.Load(msg.content, "");
  // The message still holds the bitmap element even though its picture was not sent.
  EXPECT_EQ(Kinds(wire.items), (std::vector<TzpMsgItemKind>{TzpMsgItemKind::Char, TzpMsgItemKind::Bitmap}));
}

TEST_F(TzpChatExchangeTest, NothingIsSentWithoutElementsOrConversation) {
  TzpMsgContent empty;
  EXPECT_FALSE(me.outbox->SendMessage("peer", kOneToOne, empty));
  TzpMsgContent one = Content({new TzpCharMsgItem('a')});
  // A conversation key is required as well as elements.
  EXPECT_FALSE(me.outbox->SendMessage("", kOneToOne, one));
  EXPECT_TRUE(sender.sent.empty());
  // A refused send stores nothing in history.
  EXPECT_TRUE(History(me, "peer", kOneToOne).empty());
}

TEST_F(TzpChatExchangeTest, ShakesCarryTargetAndOwnUser) {
  me.outbox->SendShake("peer", kOneToOne);
  me.outbox->SendShake("team-1", kTeam);
  ASSERT_EQ(sender.Commands(), (std::vector<ZpCommand>{ZpCommand::cmdShake, ZpCommand::cmdTeamShake}));
  TzpShakeBody one = ReadShake(sender.Received(0)->Stream());
  TzpShakeBody team = ReadShake(sender.Received(1)->Stream());
  EXPECT_EQ(one.targetID, "peer");
  // The sender id is taken from this side's globals, not passed by the caller.
  EXPECT_EQ(one.senderID, "me");
  EXPECT_EQ(team.targetID, "team-1");
  EXPECT_EQ(team.senderID, "me");
}

}  // namespace
