#pragma once
// The list frames registered with a model manager, in registration order; not owning. A frame may
// remove itself or another frame while being notified: a removed frame is not called again. UI
// thread only.
#include <algorithm>
#include <vector>

class TBaseClientFrame;

class TzpFrameList {
 public:
  void Add(TBaseClientFrame* frame) { frames_.push_back(frame); }
  // Removes the first occurrence.
  void Remove(TBaseClientFrame* frame) {
    auto it = std::find(frames_.begin(), frames_.end(), frame);
    if (it != frames_.end()) frames_.erase(it);
  }
  bool Contains(TBaseClientFrame* frame) const {
    return std::find(frames_.begin(), frames_.end(), frame) != frames_.end();
  }
  size_t Count() const { return frames_.size(); }

  // Calls `call(frame)` on every frame registered now that is still registered when its turn comes.
  template <class Call>
  void ForEach(Call&& call) const {
    const std::vector<TBaseClientFrame*> snapshot = frames_;
    for (TBaseClientFrame* f : snapshot)
      if (Contains(f)) call(f);
  }

 private:
  std::vector<TBaseClientFrame*> frames_;
};
