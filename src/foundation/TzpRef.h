#pragma once
// An owned reference to an intrusively counted object (packets, connections): the handle holds
// one reference and gives it back when it goes. Adopt takes over a reference the caller already
// holds; Share takes a new one. Hand ownership over by moving the handle. Any thread, as the
// object's own AddRef/Release are.
#include <cstddef>
#include <utility>

template <class T>
class TzpRef {
 public:
  TzpRef() = default;
  TzpRef(std::nullptr_t) {}
  // Takes over one reference the caller holds (a new object, or one handed over).
  static TzpRef Adopt(T* p) { return TzpRef(p); }
  // Takes a reference of its own.
  static TzpRef Share(T* p) {
    if (p) p->AddRef();
    return TzpRef(p);
  }

  TzpRef(const TzpRef& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  TzpRef(TzpRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  TzpRef& operator=(TzpRef o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~TzpRef() { Reset(); }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  friend bool operator==(const TzpRef& a, const TzpRef& b) { return a.p_ == b.p_; }
  friend bool operator==(const TzpRef& a, const T* b) { return a.p_ == b; }

  void Reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  // Gives the reference away to code that takes it over (a raw post, a queue).
  [[nodiscard]] T* Detach() { return std::exchange(p_, nullptr); }

 private:
  explicit TzpRef(T* p) : p_(p) {}
  T* p_ = nullptr;
};
