#pragma once
// Clang's thread-safety attributes under short names; other compilers see nothing. A lock type is
// a ZP_CAPABILITY, its holders ZP_SCOPED_CAPABILITY, and members a lock protects ZP_GUARDED_BY it;
// the clang build checks them with -Wthread-safety.
#if defined(__clang__)
#define ZP_THREAD_ATTR(x) __attribute__((x))
#else
#define ZP_THREAD_ATTR(x)
#endif

#define ZP_CAPABILITY(name) ZP_THREAD_ATTR(capability(name))
#define ZP_SCOPED_CAPABILITY ZP_THREAD_ATTR(scoped_lockable)
#define ZP_GUARDED_BY(x) ZP_THREAD_ATTR(guarded_by(x))
#define ZP_PT_GUARDED_BY(x) ZP_THREAD_ATTR(pt_guarded_by(x))
#define ZP_REQUIRES(...) ZP_THREAD_ATTR(requires_capability(__VA_ARGS__))
#define ZP_ACQUIRE(...) ZP_THREAD_ATTR(acquire_capability(__VA_ARGS__))
#define ZP_RELEASE(...) ZP_THREAD_ATTR(release_capability(__VA_ARGS__))
#define ZP_TRY_ACQUIRE(...) ZP_THREAD_ATTR(try_acquire_capability(__VA_ARGS__))
#define ZP_EXCLUDES(...) ZP_THREAD_ATTR(locks_excluded(__VA_ARGS__))
#define ZP_RETURN_CAPABILITY(x) ZP_THREAD_ATTR(lock_returned(x))
#define ZP_NO_THREAD_SAFETY_ANALYSIS ZP_THREAD_ATTR(no_thread_safety_analysis)
