// The online reminder on a real client database: the came-online notice (sound and window), what
// it shows, its clicks and "不再提醒". With ZPROV_SCREENSHOT_DIR set, the look test saves
// online-reminder.png there.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QDir>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>

#include "../storage/ZpClientDataFixture.h"
#include "ZpControls/TzpGraphicButton.h"
#include "ZpControls/TzpLinkButton.h"
#include "ZpControls/TzpPanel.h"
#include "ZpSoundFakes.h"
#include "app/TfrmOnlineRemind.h"
#include "model/TzpUser.h"

namespace {

constexpr int kWaitMs = 5000;
// The link colour the reminder form's own test also expects.
const QColor kLinkColour(33, 93, 189);

// An online user with the given id, name and head index.
TzpUser MakeUser(const std::string& id, const std::string& name, int32_t head) {
  TzpUser u;
  u.userID = id;
  u.userName = name;
  u.headIndex = head;
  u.status = usOnline;
  return u;
}

class TfrmOnlineRemindTest : public ZpClientDataTest {
 protected:
  // The reminder is one window reached through OnlineRemind() rather than owned by the fixture, so
  // each test closes it and leaves no window to the next.
  ~TfrmOnlineRemindTest() override { CloseOnlineRemind(); }

  // The notice for `user`; chats opened from the reminder are recorded in `chats`.
  void Notify(const TzpUser& user) {
    // The callback stands in for opening a chat and records the user id it is given.
    NotifyUserOnline(*data, sounds.player, user, [this](const std::string& id) { chats.push_back(id); });
  }
  // The notice, then waits until the reminder rests in its corner.
  void NotifyAndSettle(const TzpUser& user) {
    Notify(user);
    ASSERT_NE(OnlineRemind(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([] { return !OnlineRemind()->Sliding(); }, kWaitMs));
  }
  // These look the controls up by object name on the current reminder and expect one to exist.
  static TzpGraphicButton* Head() { return OnlineRemind()->findChild<TzpGraphicButton*>("btnUserHead"); }
  static TzpLinkButton* Name() { return OnlineRemind()->findChild<TzpLinkButton*>("lbUserName"); }
  static TzpLinkButton* SetRemind() { return OnlineRemind()->findChild<TzpLinkButton*>("lblSetRemind"); }

  // Fake player: state->played collects the played file paths and now is its clock.
  ZpFakeSounds sounds;
  std::vector<std::string> chats;
  const TzpUser zhang = MakeUser("u1", "张三", 3);
  const TzpUser li = MakeUser("u2", "李四", 7);
};

TEST_F(TfrmOnlineRemindTest, NoticePlaysTheSoundAndShowsTheWatchedOnly) {
  // A copy of the program's sound under another name serves as the user's own sound file.
  const std::string custom = tmp.Path() + "custom.wav";
  std::filesystem::copy_file(programDir + "sound/online.wav", custom);
  const struct {
    const char* what;
    bool openSound;
    std::string soundParam;  // onlineSoundFile; empty for the program's sound
    bool removeDefault;      // the program's own online.wav is gone
    bool remind;
    std::string played;  // empty: no sound
  } cases[] = {
      {"remind off: sound, no window", true, "", false, false, programDir + "sound/online.wav"},
      {"remind on", true, "", false, true, programDir + "sound/online.wav"},
      {"sounds off", false, "", false, true, ""},
      {"own sound file", true, custom, false, true, custom},
      {"own file missing: program's sound", true, tmp.Path() + "gone.wav", false, true,
       programDir + "sound/online.wav"},
      {"no sound file at all", true, "", true, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CloseOnlineRemind();
    data->Set(zpParam::kOpenSound, c.openSound);
    data->Set(TzpSoundParam::Online, c.soundParam);
    // Deleting the program's sound cannot be undone inside this test, so this case comes last in
    // the table.
    if (c.removeDefault) std::filesystem::remove(programDir + "sound/online.wav");
    data->SetOnlineRemind(zhang.userID, c.remind);
    sounds.state->played.clear();
    // Moving the fake clock on by kMinStartGapMs gives every case a sound of its own; the burst
    // test shows notices with no gap between them yielding a single sound.
    sounds.now += ZpSoundPlayer::kMinStartGapMs;

    Notify(zhang);
    const QStringList expected =
        c.played.empty() ? QStringList() : QStringList{QString::fromStdString(c.played)};
    EXPECT_EQ(sounds.state->played, expected);
    // The previous window was closed at the top of the loop, so any window visible now comes from
    // this notice.
    EXPECT_EQ(OnlineRemind() != nullptr && OnlineRemind()->isVisible(), c.remind);
  }
}

TEST_F(TfrmOnlineRemindTest, BurstOfNoticesGivesOneSoundAndOneWindow) {
  // Ten watched users, notified one after another without moving the sound clock.
  for (int i = 0; i < 10; ++i) data->SetOnlineRemind("u" + std::to_string(i), true);
  for (int i = 0; i < 10; ++i) Notify(MakeUser("u" + std::to_string(i), "用户" + std::to_string(i), i + 1));
  EXPECT_EQ(sounds.state->played.size(), 1);
  ASSERT_NE(OnlineRemind(), nullptr);
  // The last notice wins: the single window shows u9.
  EXPECT_EQ(OnlineRemind()->UserID(), "u9");
  EXPECT_EQ(Name()->Caption(), QStringLiteral("用户9"));
}

TEST_F(TfrmOnlineRemindTest, ShowsTheUserAndANewNoticeReplacesItInPlace) {
  data->SetOnlineRemind(zhang.userID, true);
  data->SetOnlineRemind(li.userID, true);
  NotifyAndSettle(zhang);
  TfrmOnlineRemind* w = OnlineRemind();
  EXPECT_EQ(w->windowTitle(), QStringLiteral("上线提醒"));
  EXPECT_EQ(Head()->BitmapName(), QStringLiteral("HEAD.3"));
  // Head and name positions are in the content panel's coordinates: the head is a 60×60 picture at
  // (25, 26), and the name starts at (96, 40).
  EXPECT_EQ(Head()->geometry(), QRect(25, 26, 60, 60));
  EXPECT_EQ(Name()->Caption(), QStringLiteral("张三"));
  EXPECT_EQ(Name()->pos(), QPoint(96, 40));
  const QPoint at = w->pos();

  // A notice while the reminder is up reuses the same window in the same place, with no new slide,
  // and swaps in the new user.
  Notify(li);
  EXPECT_EQ(OnlineRemind(), w);
  EXPECT_FALSE(w->Sliding());
  EXPECT_EQ(w->pos(), at);
  EXPECT_EQ(w->UserID(), li.userID);
  EXPECT_EQ(Head()->BitmapName(), QStringLiteral("HEAD.7"));
  EXPECT_EQ(Name()->Caption(), QStringLiteral("李四"));
}

TEST_F(TfrmOnlineRemindTest, ClicksOpenTheChatWithTheUserAndHide) {
  data->SetOnlineRemind(zhang.userID, true);
  const struct {
    const char* what;
    std::function<void()> click;
  } cases[] = {
      {"head", [] { QTest::mouseClick(Head(), Qt::LeftButton); }},
      {"name", [] { QTest::mouseClick(Name(), Qt::LeftButton); }},
      {"content",
       [] { QTest::mouseClick(OnlineRemind()->plTopicTool, Qt::LeftButton, {}, QPoint(200, 100)); }},
      {"bottom band",
       [] { QTest::mouseClick(OnlineRemind()->plMaster, Qt::LeftButton, {}, QPoint(30, 15)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    chats.clear();
    NotifyAndSettle(zhang);
    c.click();
    EXPECT_EQ(chats, std::vector<std::string>{zhang.userID});
    EXPECT_FALSE(OnlineRemind()->isVisible());
    // Opening the chat leaves the user's reminder setting on.
    EXPECT_TRUE(data->GetOnlineRemind(zhang.userID));
  }
}

TEST_F(TfrmOnlineRemindTest, SetRemindTurnsTheUserOffForGood) {
  data->SetOnlineRemind(zhang.userID, true);
  data->SetOnlineRemind(li.userID, true);
  NotifyAndSettle(zhang);
  // As a screen reader presses it.
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(SetRemind());
  ASSERT_NE(a, nullptr);
  ASSERT_NE(a->actionInterface(), nullptr);
  // Pressed through the accessible action, as a screen reader would press it.
  a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  ASSERT_TRUE(QTest::qWaitFor([] { return !OnlineRemind()->isVisible(); }, kWaitMs));
  EXPECT_TRUE(chats.empty());

  // Reopening the database shows the setting was stored, and stored only for this user.
  Reopen();
  EXPECT_FALSE(data->GetOnlineRemind(zhang.userID));
  EXPECT_TRUE(data->GetOnlineRemind(li.userID));
  sounds.now += ZpSoundPlayer::kMinStartGapMs;
  Notify(zhang);
  EXPECT_FALSE(OnlineRemind()->isVisible());
  // The next notice for the same user still plays a sound, the second one in this test, but shows
  // no window.
  EXPECT_EQ(sounds.state->played.size(), 2);
}

TEST_F(TfrmOnlineRemindTest, NameIsPlainTextAndLongNamesAreElided) {
  // Markup and an ampersand in a name must come out as literal text.
  const std::string tricky = "<b>R&D</b>";
  const std::string longName(200, 'W');
  data->SetOnlineRemind("t", true);
  data->SetOnlineRemind("l", true);

  NotifyAndSettle(MakeUser("t", tricky, 1));
  TzpLinkButton* name = Name();
  EXPECT_EQ(name->accessibleName(), QString::fromStdString(tricky));
  EXPECT_EQ(QAccessible::queryAccessibleInterface(name)->text(QAccessible::Name),
            QString::fromStdString(tricky));
  // The ampersand makes no mnemonic shortcut, and a name that fits gets no tooltip.
  EXPECT_TRUE(name->shortcut().isEmpty());
  EXPECT_TRUE(name->toolTip().isEmpty());

  Notify(MakeUser("l", longName, 1));
  // A long name is cut short to end at least kTextRight before the panel's right edge; the full
  // name stays in the tooltip and the accessible name.
  EXPECT_LE(name->geometry().right(), OnlineRemind()->plTopicTool->width() - TfrmOnlineRemind::kTextRight);
  EXPECT_EQ(name->toolTip(), QString::fromStdString(longName));
  EXPECT_NE(name->text(), QString::fromStdString(longName));
  EXPECT_EQ(name->accessibleName(), QString::fromStdString(longName));
}

TEST_F(TfrmOnlineRemindTest, CloseDestroysTheReminder) {
  data->SetOnlineRemind(zhang.userID, true);
  Notify(zhang);
  QPointer<TfrmOnlineRemind> w = OnlineRemind();
  ASSERT_FALSE(w.isNull());
  // Closing deletes the window, which clears the QPointer; a second close with no window open does
  // nothing, and the next notice builds a new window.
  CloseOnlineRemind();
  EXPECT_TRUE(w.isNull());
  EXPECT_EQ(OnlineRemind(), nullptr);
  CloseOnlineRemind();
  Notify(zhang);
  EXPECT_NE(OnlineRemind(), nullptr);
}

// Whether any pixel of the area is near the colour (antialiased text and underlines blend).
bool HasColour(const QImage& image, const QRect& area, const QColor& colour) {
  // Both loops include the area's right and bottom edges.
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // Near means the summed per-channel difference is below 24: (40, 100, 195) against (33, 93,
      // 189) differs by 7 + 7 + 6 = 20 and counts as near.
      if (qAbs(c.red() - colour.red()) + qAbs(c.green() - colour.green()) + qAbs(c.blue() - colour.blue()) <
          24)
        return true;
    }
  return false;
}

TEST_F(TfrmOnlineRemindTest, Looks) {
  data->SetOnlineRemind(zhang.userID, true);
  NotifyAndSettle(zhang);
  TfrmOnlineRemind* w = OnlineRemind();
  const QImage shot = w->grab().toImage();
  const QString dir = qEnvironmentVariable("ZPROV_SCREENSHOT_DIR");
  // The screenshot is saved only when the variable is set; the checks below run either way.
  if (!dir.isEmpty()) {
    ASSERT_TRUE(shot.save(QDir(dir).filePath(QStringLiteral("online-reminder.png"))));
  }

  const QRect topic = w->plTopicTool->geometry();
  const QRect master = w->plMaster->geometry();
  // A plain white content panel, the separator line on the bottom band's top row.
  EXPECT_EQ(shot.pixelColor(topic.left() + 3, topic.top() + 3), QColor(Qt::white));
  EXPECT_EQ(shot.pixelColor(topic.right() - 3, topic.bottom() - 3), QColor(Qt::white));
  // The bottom band's top row holds the separator colour, and the row just below it is white.
  EXPECT_EQ(shot.pixelColor(master.left() + 10, master.top()), QColor(211, 220, 230));
  EXPECT_EQ(shot.pixelColor(master.left() + 10, master.top() + 1), QColor(Qt::white));
  // Both links are drawn in link blue, the head picture is drawn.
  EXPECT_TRUE(HasColour(shot, Name()->geometry().translated(topic.topLeft()), kLinkColour));
  EXPECT_TRUE(HasColour(shot, SetRemind()->geometry().translated(master.topLeft()), kLinkColour));
  // The head's area is compared with a white block of the same size and format, so any pixel of
  // the picture makes them differ.
  const QImage head = shot.copy(Head()->geometry().translated(topic.topLeft()));
  QImage blank(head.size(), head.format());
  blank.fill(Qt::white);
  EXPECT_NE(head, blank);
  // Nothing is cut off at the right or bottom edge.
  EXPECT_LE(SetRemind()->geometry().right(), master.width() - 1);
  EXPECT_LE(SetRemind()->geometry().bottom(), master.height() - 1);
}

}  // namespace
