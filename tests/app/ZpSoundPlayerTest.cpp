// The notice sounds: one at a time, at most one start per gap, and the real backend never hangs
// or stays busy without an audio output.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "ZpSoundFakes.h"

namespace {

const QString kFile = QStringLiteral("/sounds/online.wav");

TEST(ZpSoundPlayerTest, BurstStartsOneSoundAndTheNextStartsAfterTheGap) {
  ZpFakeSounds s;
  QSignalSpy started(&s.player, &ZpSoundPlayer::Started);
  int accepted = 0;
  for (int i = 0; i < 10; ++i) accepted += s.player.Play(kFile) ? 1 : 0;
  EXPECT_EQ(accepted, 1);
  EXPECT_EQ(s.state->played, QStringList{kFile});
  EXPECT_EQ(started.count(), 1);

  s.now += ZpSoundPlayer::kMinStartGapMs - 1;
  EXPECT_FALSE(s.player.Play(kFile));
  s.now += 1;
  EXPECT_TRUE(s.player.Play(kFile));
  EXPECT_EQ(s.state->played.size(), 2);
  EXPECT_EQ(s.player.StartCount(), 2);
  EXPECT_EQ(started.count(), 2);
}

TEST(ZpSoundPlayerTest, RequestWhileASoundPlaysIsDroppedNotQueued) {
  ZpFakeSounds s;
  ASSERT_TRUE(s.player.Play(kFile));
  s.state->playing = true;
  s.now += 10 * ZpSoundPlayer::kMinStartGapMs;
  EXPECT_FALSE(s.player.Play(QStringLiteral("/sounds/msg.wav")));
  s.state->playing = false;
  EXPECT_EQ(s.state->played, QStringList{kFile});
  EXPECT_TRUE(s.player.Play(QStringLiteral("/sounds/msg.wav")));
  EXPECT_EQ(s.state->played.size(), 2);
}

// QSoundEffect here has no audio output (or a real one on a desktop): play returns at once, and
// the backend frees itself again, for a real sound and for a file that cannot be decoded alike.
TEST(ZpSoundPlayerTest, SoundEffectBackendReturnsAtOnceAndFreesItself) {
  for (const QString& file :
       {QStringLiteral(ZPROV_BIN_DIR "/sound/online.wav"), QStringLiteral(ZPROV_SOURCE_DIR "/README.md")}) {
    SCOPED_TRACE(file.toStdString());
    std::unique_ptr<ZpSoundPlayer::Backend> backend = ZpSoundPlayer::SoundEffectBackend();
    backend->Play(file);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !backend->Playing(); }, 15000));
  }
}

TEST(ZpSoundPlayerTest, DefaultPlayerThrottlesWithTheRealBackend) {
  ZpSoundPlayer player;
  EXPECT_TRUE(player.Play(QStringLiteral(ZPROV_BIN_DIR "/sound/online.wav")));
  EXPECT_FALSE(player.Play(QStringLiteral(ZPROV_BIN_DIR "/sound/online.wav")));
  EXPECT_EQ(player.StartCount(), 1);
}

}  // namespace
