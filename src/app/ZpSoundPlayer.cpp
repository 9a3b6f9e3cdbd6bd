/*
 * Throttles notice sounds in front of a backend and provides the QSoundEffect backend. Play checks
 * the backend's busy flag and the injected clock against the last start, then hands the file on.
 * The backend loads asynchronously, starts the effect once it is Ready, and a single-shot
 * ten-second timer stops a sound that runs on.
 */
#include "app/ZpSoundPlayer.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QTimer>
#include <QUrl>
#include <chrono>

namespace {

// A notice sound longer than this is cut off, so a stuck output cannot silence the program.
constexpr int kMaxSoundMs = 10000;

// QSoundEffect loads the file asynchronously and starts it once loaded. Without an audio output
// nothing is played: QSoundEffect would then report a sound that never ends.
class SoundEffect : public ZpSoundPlayer::Backend {
 public:
  SoundEffect() {
    limit_.setSingleShot(true);
    limit_.setInterval(kMaxSoundMs);
    // The load flag is cleared too, so Playing turns false even if the file never finished
    // loading.
    QObject::connect(&limit_, &QTimer::timeout, &effect_, [this] {
      effect_.stop();
      loading_ = false;
    });
    QObject::connect(&effect_, &QSoundEffect::statusChanged, &effect_, [this] {
      // Only a load started by Play triggers playback; status changes at other times are ignored.
      if (!loading_) return;
      if (effect_.status() == QSoundEffect::Ready) {
        loading_ = false;
        effect_.play();
      } else if (effect_.status() == QSoundEffect::Error) {
        loading_ = false;
        limit_.stop();
      }
    });
    QObject::connect(&effect_, &QSoundEffect::playingChanged, &effect_, [this] {
      if (!effect_.isPlaying()) limit_.stop();
    });
  }

  void Play(const QString& file) override {
    if (QMediaDevices::defaultAudioOutput().isNull()) return;
    const QUrl url = QUrl::fromLocalFile(file);
    limit_.start();
    // The same file, already loaded, plays again at once instead of having its source set again.
    if (effect_.source() == url && effect_.status() == QSoundEffect::Ready) {
      effect_.play();
      return;
    }
    loading_ = true;
    effect_.setSource(url);
  }

  bool Playing() const override { return loading_ || effect_.isPlaying(); }

 private:
  QSoundEffect effect_;
  QTimer limit_;
  bool loading_ = false;
};

int64_t SteadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

std::unique_ptr<ZpSoundPlayer::Backend> ZpSoundPlayer::SoundEffectBackend() {
  return std::make_unique<SoundEffect>();
}

ZpSoundPlayer::ZpSoundPlayer(QObject* parent) : ZpSoundPlayer(SoundEffectBackend(), SteadyMs, parent) {}

ZpSoundPlayer::ZpSoundPlayer(std::unique_ptr<Backend> backend, Clock clock, QObject* parent)
    : QObject(parent), backend_(std::move(backend)), clock_(std::move(clock)) {}

ZpSoundPlayer::~ZpSoundPlayer() = default;

bool ZpSoundPlayer::Play(const QString& file) {
  const int64_t now = clock_();
  if (backend_->Playing()) return false;
  // startedAny_ lets the first request through whatever the clock reads. After that, a start at
  // 5000 ms refuses requests until 6000 ms.
  if (startedAny_ && now - lastStart_ < kMinStartGapMs) return false;
  startedAny_ = true;
  lastStart_ = now;
  ++starts_;
  backend_->Play(file);
  emit Started(file);
  return true;
}
