// Message history: what is stored, and the pages the history window reads.
#include <vector>

#include "ZpClientDataFixture.h"
#include "platform/ZpDateTime.h"

namespace {

// A copy of what one AddMessage call delivered, kept so the checks can run after the page is done.
struct Row {
  int32_t kind;
  std::string text;  // first text of the content
  double time;
  std::string senderName, senderID, msgID, noticeText;
};

// Records what a message list would show.
class TzpRecordingSink : public TzpMsgPageSink {
 public:
  // Each page starts by clearing the rows, so rows hold only the latest page; begun and ended are
  // compared to check that every begin is paired with an end.
  void BeginPage() override {
    rows.clear();
    ++begun;
  }
  void AddMessage(const TzpMsgPageRow& r) override {
    // Simulates a failing list so a test can check that EndPage still runs when loading stops
    // partway.
    if (throwOnAdd) throw std::runtime_error("list failed");
    // Content is handed over at its start, so the sink can read it without seeking.
    EXPECT_EQ(r.content.Position(), 0u);
    std::string text = r.content.ReadText();
    rows.push_back({r.kind, text, r.time, r.senderName, r.senderID, r.msgID, r.noticeText});
  }
  void EndPage() override { ++ended; }

  std::vector<Row> rows;
  int begun = 0;
  int ended = 0;
  bool throwOnAdd = false;
};

class TzpMsgPageTest : public ZpClientDataTest {
 protected:
  static TzpEnhanceStream Content(const std::string& text) {
    TzpEnhanceStream s;
    s.WriteText(text);
    return s;
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> t;
    for (const Row& r : sink.rows) t.push_back(r.text);
    return t;
  }
  // Names from newest to oldest, the order in which pages list them: Range(4, 0) gives m4, m3, m2,
  // m1, m0.
  static std::vector<std::string> Range(int from, int downTo) {
    std::vector<std::string> t;
    for (int i = from; i >= downTo; --i) t.push_back("m" + std::to_string(i));
    return t;
  }

  // Scratch stream passed to every LoadMsgPage call and reused from page to page.
  TzpEnhanceStream work;
  TzpRecordingSink sink;
};

TEST_F(TzpMsgPageTest, PagesGoBackwardsFromTheNewest) {
  for (int i = 0; i < 41; ++i)
    data->SaveSentMsg("id" + std::to_string(i), "peer", Content("m" + std::to_string(i)));
  // Rows for another peer, and for the same peer under another owner, stay out of every total
  // below.
  data->SaveSentMsg("x", "other-peer", Content("not in this conversation"));
  globals.SetUserID("someone-else");
  data->SaveSentMsg("y", "peer", Content("another owner's history"));
  globals.SetUserID("me");

  // The return value is the conversation total (41), not the page size: page 0 holds the newest 20
  // (m40 to m21), page 1 m20 to m1, page 2 only m0, and page 3 lies past the end.
  EXPECT_EQ(data->LoadMsgPage("peer", 0, work, sink, 20), 41);
  EXPECT_EQ(Texts(), Range(40, 21));
  EXPECT_EQ(data->LoadMsgPage("peer", 1, work, sink, 20), 41);
  EXPECT_EQ(Texts(), Range(20, 1));
  EXPECT_EQ(data->LoadMsgPage("peer", 2, work, sink, 20), 41);
  EXPECT_EQ(Texts(), Range(0, 0));
  EXPECT_EQ(data->LoadMsgPage("peer", 3, work, sink, 20), 41);
  EXPECT_TRUE(sink.rows.empty());
  EXPECT_EQ(data->LoadMsgPage("nobody", 0, work, sink, 20), 0);
  EXPECT_TRUE(sink.rows.empty());
  // Five loads, the empty ones included, each began and ended one page.
  EXPECT_EQ(sink.begun, 5);
  EXPECT_EQ(sink.ended, 5);
}

// The totals follow every change to the rows, also changes made by other programs.
TEST_F(TzpMsgPageTest, TotalsFollowOutsideChanges) {
  // Five rows are saved, then changed from outside: one deleted, one moved to "moved", one added
  // with no related ID; the totals must be 3 for peer and 1 for moved.
  for (int i = 0; i < 5; ++i) data->SaveReceivedMsg("id" + std::to_string(i), "peer", Content("m"));
  Exec(DataFile(), "DELETE FROM tbMsg WHERE msgID = 'id0'");
  Exec(DataFile(), "UPDATE tbMsg SET relatedID = 'moved' WHERE msgID = 'id4'");
  Exec(DataFile(), "INSERT INTO tbMsg (msgID, ownerID, relatedID) VALUES ('nokey', 'me', NULL)");
  EXPECT_EQ(data->LoadMsgPage("peer", 0, work, sink, 20), 3);
  EXPECT_EQ(sink.rows.size(), 3u);
  EXPECT_EQ(data->LoadMsgPage("moved", 0, work, sink, 20), 1);
  EXPECT_EQ(sink.rows.size(), 1u);
}

TEST_F(TzpMsgPageTest, RowsNameTheirSenders) {
  // The lookup names only peer; for any other ID it gives an empty name.
  data->SetUserNameLookup([](const std::string& id) { return id == "peer" ? "对方" : ""; });
  const double before = zp::Now();
  data->SaveSentMsg("s1", "peer", Content("hello"));
  data->SaveReceivedMsg("r1", "peer", Content("hi"));
  // A notice row (any other type) keeps its text at the start of the content.
  Exec(DataFile(),
       "INSERT INTO tbMsg (msgID, ownerID, msgType, relatedID, time, content) "
       "VALUES ('n1', 'me', 7, 'peer', 1.0, x'0500000064697a7a00')");
  // The notice was inserted last but has the oldest time, yet comes first: rows follow insertion
  // order, not the time column.
  EXPECT_EQ(data->LoadMsgPage("peer", 0, work, sink, 20), 3);
  ASSERT_EQ(sink.rows.size(), 3u);
  const Row& notice = sink.rows[0];
  EXPECT_EQ(notice.kind, 7);
  EXPECT_EQ(notice.noticeText, "dizz");
  EXPECT_EQ(notice.msgID, "n1");
  const Row& received = sink.rows[1];
  EXPECT_EQ(received.kind, 1);
  EXPECT_EQ(received.text, "hi");
  EXPECT_EQ(received.senderID, "peer");
  // For a received row the sender is the conversation partner, named through the lookup.
  EXPECT_EQ(received.senderName, "对方");
  EXPECT_EQ(received.msgID, "r1");
  const Row& sent = sink.rows[2];
  EXPECT_EQ(sent.kind, 0);
  EXPECT_EQ(sent.senderID, "me");
  // A sent row names the session user from the globals, not through the lookup, which would give
  // an empty name for "me".
  EXPECT_EQ(sent.senderName, "我");
  // One second of slack on either side, with times counted in days.
  EXPECT_GE(sent.time, before - 1.0 / 86400);
  EXPECT_LE(sent.time, zp::Now() + 1.0 / 86400);
}

TEST_F(TzpMsgPageTest, TeamPagesNameTheStoredSender) {
  data->SetUserNameLookup([](const std::string& id) { return "name-of-" + id; });
  for (int i = 0; i < 25; ++i) {
    if (i % 2)
      data->SaveReceivedTeamMsg("t" + std::to_string(i), "team1", Content("m" + std::to_string(i)),
                                "u" + std::to_string(i));
    else
      data->SaveSentTeamMsg("t" + std::to_string(i), "team1", Content("m" + std::to_string(i)));
  }
  data->SaveSentTeamMsg("o", "team2", Content("other team"));
  // 25 messages, 20 per page: page 1 holds the oldest five, m4 to m0.
  EXPECT_EQ(data->LoadTeamMsgPage("team1", 1, work, sink, 20), 25);
  EXPECT_EQ(Texts(), Range(4, 0));
  // m3 (odd) was received from u3, so its sender comes from the stored ID and the lookup; m4
  // (even) was sent by "me".
  EXPECT_EQ(sink.rows[1].senderID, "u3");
  EXPECT_EQ(sink.rows[1].senderName, "name-of-u3");
  EXPECT_EQ(sink.rows[0].senderID, "me");
  // The 13 sent rows (even i from 0 to 24) store type 0 and an empty related ID.
  EXPECT_EQ(
      QueryInt(DataFile(),
               "SELECT count(*) FROM tbTeamMsg WHERE teamID = 'team1' AND msgType = 0 AND relatedID = ''"),
      13);
}

TEST_F(TzpMsgPageTest, ContentRoundTripsByteForByte) {
  TzpEnhanceStream big;
  std::string bytes(100000, '\0');
  // The multiples of 7 wrap around and give every byte value, zero bytes included, across the
  // 100000 bytes.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  big.WriteText("pic").Write(bytes.data(), bytes.size());
  data->SaveSentMsg("b", "peer", big);
  data->SaveSentMsg("e", "peer", TzpEnhanceStream());  // empty content
  struct Capture : TzpMsgPageSink {
    void BeginPage() override {}
    void EndPage() override {}
    void AddMessage(const TzpMsgPageRow& r) override {
      contents.emplace_back(reinterpret_cast<const char*>(r.content.Memory()), r.content.Size());
    }
    std::vector<std::string> contents;
  } capture;
  data->LoadMsgPage("peer", 0, work, capture, 20);
  ASSERT_EQ(capture.contents.size(), 2u);
  // The empty message was saved last, so it comes first.
  EXPECT_EQ(capture.contents[0], "");
  EXPECT_EQ(capture.contents[1], std::string(reinterpret_cast<const char*>(big.Memory()), big.Size()));
}

TEST_F(TzpMsgPageTest, ListUpdateEndsWhenLoadingFails) {
  data->SaveSentMsg("s1", "peer", Content("hello"));
  sink.throwOnAdd = true;
  // The sink's exception reaches the caller, yet EndPage ran once for the one BeginPage.
  EXPECT_THROW(data->LoadMsgPage("peer", 0, work, sink, 20), std::runtime_error);
  EXPECT_EQ(sink.begun, 1);
  EXPECT_EQ(sink.ended, 1);
  // A negative page number and a page size of 0 are both rejected with invalid_argument.
  EXPECT_THROW(data->LoadMsgPage("peer", -1, work, sink, 20), std::invalid_argument);
  EXPECT_THROW(data->LoadMsgPage("peer", 0, work, sink, 0), std::invalid_argument);
}

}  // namespace
