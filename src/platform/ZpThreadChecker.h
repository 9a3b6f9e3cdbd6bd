#pragma once
// Thread affinity of single-thread objects: a checker remembers the thread that owns its object
// (the constructing one, or the one that called Rebind) and ZP_ASSERT_ON_THREAD aborts, naming the
// function, the object and both threads, when it runs on any other thread. With the build option
// ZPROV_THREAD_CHECKS off the checker is empty and the assertion compiles to nothing.
#include <atomic>
#include <thread>

#ifndef ZPROV_THREAD_CHECKS
#define ZPROV_THREAD_CHECKS 1
#endif

namespace zp {

#if ZPROV_THREAD_CHECKS

class ZpThreadChecker {
 public:
  // `object` names the owning object in the abort message (a class name).
  explicit ZpThreadChecker(const char* object = "object");
  ZpThreadChecker(const ZpThreadChecker&) = delete;
  ZpThreadChecker& operator=(const ZpThreadChecker&) = delete;

  // Makes the calling thread the owner: for an object built on one thread and handed to another
  // before its first use.
  void Rebind();
  bool OnOwnerThread() const { return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id(); }
  // Aborts with the message unless called on the owner thread.
  void Check(const char* function) const {
    if (!OnOwnerThread()) Fail(function);
  }

 private:
  [[noreturn]] void Fail(const char* function) const;

  const char* object_;
  std::atomic<std::thread::id> owner_;
  std::atomic<int> ownerTid_;  // the owner's system thread id, for the message
};

#define ZP_ASSERT_ON_THREAD(checker) (checker).Check(__PRETTY_FUNCTION__)

#else

class ZpThreadChecker {
 public:
  explicit ZpThreadChecker(const char* = "object") {}
  ZpThreadChecker(const ZpThreadChecker&) = delete;
  ZpThreadChecker& operator=(const ZpThreadChecker&) = delete;
  void Rebind() {}
  bool OnOwnerThread() const { return true; }
};

#define ZP_ASSERT_ON_THREAD(checker) ((void)0)

#endif

}  // namespace zp
