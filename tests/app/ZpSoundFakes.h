#pragma once
// A sound backend that records what it was asked to play and is busy while the test says so, and
// a clock the test moves by hand.
#include <QStringList>
#include <cstdint>
#include <memory>

#include "app/ZpSoundPlayer.h"

class ZpFakeSoundBackend : public ZpSoundPlayer::Backend {
 public:
  struct State {
    QStringList played;
    bool playing = false;
  };

  explicit ZpFakeSoundBackend(std::shared_ptr<State> state) : state_(std::move(state)) {}
  void Play(const QString& file) override { state_->played << file; }
  bool Playing() const override { return state_->playing; }

 private:
  std::shared_ptr<State> state_;
};

// A player on the fake backend and a hand-moved clock.
struct ZpFakeSounds {
  ZpFakeSounds()
      : state(std::make_shared<ZpFakeSoundBackend::State>()),
        player(std::make_unique<ZpFakeSoundBackend>(state), [this] { return now; }) {}

  std::shared_ptr<ZpFakeSoundBackend::State> state;
  int64_t now = 1000000;
  ZpSoundPlayer player;
};
