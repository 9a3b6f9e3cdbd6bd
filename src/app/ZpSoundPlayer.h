#pragma once
// The program's notice sounds: files play asynchronously, one at a time. A request while a sound
// plays is dropped, and at most one sound starts per kMinStartGapMs, so a burst of notices gives
// one sound and never holds up the UI thread. UI thread only.
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class ZpSoundPlayer : public QObject {
  Q_OBJECT

 public:
  static constexpr int64_t kMinStartGapMs = 1000;

  // What makes the sound. Play returns at once; Playing is true from Play until the sound has ended
  // or failed to load.
  class Backend {
   public:
    virtual ~Backend() = default;
    virtual void Play(const QString& file) = 0;
    virtual bool Playing() const = 0;
  };
  // Monotonic milliseconds.
  using Clock = std::function<int64_t()>;

  // Plays through QSoundEffect; without an audio output it plays nothing and is never busy.
  static std::unique_ptr<Backend> SoundEffectBackend();

  // SoundEffectBackend, timed by the steady clock.
  explicit ZpSoundPlayer(QObject* parent = nullptr);
  ZpSoundPlayer(std::unique_ptr<Backend> backend, Clock clock, QObject* parent = nullptr);
  ~ZpSoundPlayer() override;

  // Starts the file unless a sound is playing or the last one started less than kMinStartGapMs
  // ago; true when it was started.
  bool Play(const QString& file);
  // Sounds started since creation.
  int StartCount() const { return starts_; }

 signals:
  void Started(const QString& file);

 private:
  std::unique_ptr<Backend> backend_;
  Clock clock_;
  bool startedAny_ = false;
  int64_t lastStart_ = 0;
  int starts_ = 0;
};
