/*
 * Keeps login passwords in the Secret Service through libsecret's blocking password calls when
 * built with libsecret, and otherwise answers Unavailable to everything. Store, Lookup and Remove
 * each ask Reachable first, which checks for a session bus, and then run their call through
 * RunBounded, where a watchdog thread cancels the call's GCancellable after kCallTimeoutMs. The
 * shared state is givenUp_: once a missing bus or a timed-out call sets it, every later call
 * returns Unavailable without reaching D-Bus.
 */
#include "storage/TzpLibSecretStore.h"

#ifdef ZPROV_HAVE_LIBSECRET

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

// Built once on first use as a function-local static and returned by address, so the pointer stays
// valid for the whole process; its single string attribute, loginCode, is what every store, lookup
// and clear matches on.
const SecretSchema* PasswordSchema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "org.zprov.LoginPassword";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0].name = "loginCode";
    s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    return s;
  }();
  return &schema;
}

// Cancels a blocking libsecret call when it outlives the time-out.
class TzpCallWatchdog {
 public:
  // The thread starts at once and waits on cv_ for up to timeoutMs; it cancels only if finished_
  // is still false when the wait ends, so a guard destroyed before the time-out leaves its call
  // uncancelled.
  explicit TzpCallWatchdog(int timeoutMs) : cancellable_(g_cancellable_new()) {
    thread_ = std::thread([this, timeoutMs] {
      std::unique_lock<std::mutex> lk(m_);
      if (!cv_.wait_for(lk, std::chrono::milliseconds(timeoutMs), [this] { return finished_; }))
        g_cancellable_cancel(cancellable_);
    });
  }
  // finished_ is set under the mutex before the notify so the waiting thread cannot miss it, and
  // the thread is joined before the cancellable it may still touch is released.
  ~TzpCallWatchdog() {
    {
      std::lock_guard<std::mutex> lk(m_);
      finished_ = true;
    }
    cv_.notify_one();
    thread_.join();
    g_object_unref(cancellable_);
  }
  GCancellable* Cancellable() { return cancellable_; }
  // RunBounded reads this only after the call reported an error, to tell a time-out from other
  // failures.
  bool TimedOut() { return g_cancellable_is_cancelled(cancellable_); }

 private:
  GCancellable* cancellable_;
  std::mutex m_;
  std::condition_variable cv_;
  bool finished_ = false;
  std::thread thread_;
};

}  // namespace

// An empty variable counts as unset; with no bus address and XDG_RUNTIME_DIR=/run/user/1000 the
// answer is true only if /run/user/1000/bus exists and is a socket.
bool TzpLibSecretStore::SessionBusPresent() {
  const char* addr = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (addr && *addr) return true;
  const char* run = std::getenv("XDG_RUNTIME_DIR");
  if (!run || !*run) return false;
  struct stat st {};
  std::string bus = std::string(run) + "/bus";
  return ::stat(bus.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

bool TzpLibSecretStore::Reachable() {
  // givenUp_ is only ever set, never cleared, so after one failed bus check the environment is not
  // read again for the life of the object.
  if (!givenUp_ && !SessionBusPresent()) givenUp_ = true;
  return !givenUp_;
}

// Runs one libsecret call under the watchdog and maps its error.
template <typename Call>
static TzpSecretResult RunBounded(bool& givenUp, Call&& call) {
  GError* error = nullptr;
  TzpCallWatchdog dog(TzpLibSecretStore::kCallTimeoutMs);
  TzpSecretResult r = call(dog.Cancellable(), &error);
  if (error) {
    // Only a time-out disables the store for good; any other error fails just this call.
    if (dog.TimedOut()) givenUp = true;
    g_error_free(error);
    return TzpSecretResult::Unavailable;
  }
  return r;
}

TzpSecretResult TzpLibSecretStore::Store(const std::string& loginCode, const std::string& password) {
  if (!Reachable()) return TzpSecretResult::Unavailable;
  const std::string label = "云雀ROV login " + loginCode;
  return RunBounded(givenUp_, [&](GCancellable* c, GError** e) {
    gboolean ok = secret_password_store_sync(PasswordSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                             password.c_str(), c, e, "loginCode", loginCode.c_str(), nullptr);
    // A false return without an error also maps to Unavailable.
    return ok ? TzpSecretResult::Ok : TzpSecretResult::Unavailable;
  });
}

TzpSecretResult TzpLibSecretStore::Lookup(const std::string& loginCode, std::string& password) {
  if (!Reachable()) return TzpSecretResult::Unavailable;
  return RunBounded(givenUp_, [&](GCancellable* c, GError** e) {
    gchar* found =
        secret_password_lookup_sync(PasswordSchema(), c, e, "loginCode", loginCode.c_str(), nullptr);
    // Null with no error means no item matched; when an error was set, RunBounded replaces this
    // NotFound with Unavailable.
    if (!found) return TzpSecretResult::NotFound;
    // Copied into the std::string before secret_password_free releases the libsecret buffer.
    password = found;
    secret_password_free(found);
    return TzpSecretResult::Ok;
  });
}

TzpSecretResult TzpLibSecretStore::Remove(const std::string& loginCode) {
  if (!Reachable()) return TzpSecretResult::Unavailable;
  return RunBounded(givenUp_, [&](GCancellable* c, GError** e) {
    // The result is not checked, so a missing item still answers Ok, as the interface asks; only
    // an error turns it into Unavailable.
    secret_password_clear_sync(PasswordSchema(), c, e, "loginCode", loginCode.c_str(), nullptr);
    return TzpSecretResult::Ok;
  });
}

#else  // built without libsecret: nothing can be remembered

// Without libsecret no call does any work: each reports false or Unavailable.
bool TzpLibSecretStore::SessionBusPresent() { return false; }
bool TzpLibSecretStore::Reachable() { return false; }
TzpSecretResult TzpLibSecretStore::Store(const std::string&, const std::string&) {
  return TzpSecretResult::Unavailable;
}
TzpSecretResult TzpLibSecretStore::Lookup(const std::string&, std::string&) {
  return TzpSecretResult::Unavailable;
}
TzpSecretResult TzpLibSecretStore::Remove(const std::string&) { return TzpSecretResult::Unavailable; }

#endif
