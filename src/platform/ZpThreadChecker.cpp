/*
 * Built only when ZPROV_THREAD_CHECKS is on. Fail reports the offending call with both the C++
 * thread id and the kernel thread id for the caller and the owner, then aborts the process.
 */
#include "platform/ZpThreadChecker.h"

#if ZPROV_THREAD_CHECKS

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace zp {
namespace {
// The kernel's thread id, which, unlike std::thread::id, matches what system tools show.
int SystemThreadId() { return static_cast<int>(::syscall(SYS_gettid)); }

std::string IdText(std::thread::id id) {
  std::ostringstream s;
  s << id;
  return s.str();
}
}  // namespace

ZpThreadChecker::ZpThreadChecker(const char* object)
    : object_(object), owner_(std::this_thread::get_id()), ownerTid_(SystemThreadId()) {}

// Both ids are replaced, so later checks and abort messages refer to the calling thread.
void ZpThreadChecker::Rebind() {
  owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  ownerTid_.store(SystemThreadId(), std::memory_order_relaxed);
}

void ZpThreadChecker::Fail(const char* function) const {
  std::fprintf(stderr,
               "thread check failed: %s on %s %p called on thread %s (tid %d); it belongs to thread %s "
               "(tid %d)\n",
               function, object_, static_cast<const void*>(this), IdText(std::this_thread::get_id()).c_str(),
               SystemThreadId(), IdText(owner_.load()).c_str(), ownerTid_.load());
  // Flushes so the whole message is written before abort ends the process.
  std::fflush(stderr);
  std::abort();
}

}  // namespace zp

#endif
