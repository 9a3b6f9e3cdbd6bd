/*
 * Sends each log line to a replaceable sink or, when none is set, to stderr with a timestamp and
 * the program name. One mutex covers both writing and replacing the sink, so lines from different
 * threads do not interleave and the sink cannot change in the middle of a line.
 */
#include "server/TzpServerLog.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "platform/ZpDateTime.h"
#include "platform/ZpSystem.h"

namespace zpserver {
namespace {

constexpr size_t kMaxLoggedOutsideBytes = 80;

std::mutex& SinkMutex() {
  static std::mutex m;
  return m;
}

std::function<void(const std::string&)>& Sink() {
  static std::function<void(const std::string&)> sink;
  return sink;
}

}  // namespace

// The sink runs with the mutex held, so a sink must not call Log itself.
void Log(const std::string& text) {
  std::lock_guard<std::mutex> lk(SinkMutex());
  if (Sink()) {
    Sink()(text);
    return;
  }
  std::fprintf(stderr, "%s zprov-server: %s\n", zp::FormatDateTime(zp::Now()).c_str(), text.c_str());
}

void Debug(const std::string& text) {
  if (zp::DebugEnabled()) Log(text);
}

void SetLogSink(std::function<void(const std::string&)> sink) {
  std::lock_guard<std::mutex> lk(SinkMutex());
  Sink() = std::move(sink);
}

// Control bytes and DEL become '?', and bytes at 0x80 and above are kept as they are. For example,
// "ab\ncd" becomes "ab?cd". A 100-byte text keeps its first 80 bytes plus "...", 83 in all, and a
// multibyte character can be cut at byte 80.
std::string LogSafe(std::string_view text) {
  std::string out;
  out.reserve(std::min(text.size(), kMaxLoggedOutsideBytes));
  for (char c : text.substr(0, kMaxLoggedOutsideBytes)) {
    const auto u = static_cast<unsigned char>(c);
    out.push_back(u < 0x20 || u == 0x7F ? '?' : c);
  }
  if (text.size() > kMaxLoggedOutsideBytes) out += "...";
  return out;
}

}  // namespace zpserver
