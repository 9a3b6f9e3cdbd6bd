#pragma once
// Owns one object and publishes it in a process-wide pointer for as long as it lives: the pointer
// is set when the object is given and cleared right after the object is deleted, also when the
// owner is unwound by an exception. Without a pointer (a client that publishes nothing) it only owns.
#include <memory>
#include <utility>

template <class T>
class ZpPublished {
 public:
  explicit ZpPublished(T** global) : global_(global) {}
  ~ZpPublished() { Reset(); }
  ZpPublished(const ZpPublished&) = delete;
  ZpPublished& operator=(const ZpPublished&) = delete;

  // Deletes the object held (clearing the pointer), then takes and publishes `object`.
  void Reset(std::unique_ptr<T> object = nullptr) {
    owned_.reset();
    if (global_) *global_ = nullptr;
    owned_ = std::move(object);
    if (global_ && owned_) *global_ = owned_.get();
  }
  T* get() const { return owned_.get(); }
  T& operator*() const { return *owned_; }
  T* operator->() const { return owned_.get(); }
  explicit operator bool() const { return owned_ != nullptr; }

 private:
  T** global_;
  std::unique_ptr<T> owned_;
};

// Publishes an object owned elsewhere (the client manager itself) for as long as this lives.
template <class T>
class ZpPublication {
 public:
  ZpPublication(T** global, T* object) : global_(global), object_(object) {
    if (global_) *global_ = object_;
  }
  ~ZpPublication() {
    if (global_ && *global_ == object_) *global_ = nullptr;
  }
  ZpPublication(const ZpPublication&) = delete;
  ZpPublication& operator=(const ZpPublication&) = delete;

 private:
  T** global_;
  T* object_;
};
