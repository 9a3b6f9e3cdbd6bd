#pragma once
// The server's log: one line per event on stderr; debug lines only with ZPROV_DEBUG=1. Texts
// that came from the network go through LogSafe first. Any thread.
#include <functional>
#include <string>
#include <string_view>

namespace zpserver {

void Log(const std::string& text);
void Debug(const std::string& text);
// Replaces the sink of Log lines (tests capture them); an empty function restores stderr.
void SetLogSink(std::function<void(const std::string&)> sink);
// Outside text made fit for one log line: control characters become '?', at most 80 bytes.
std::string LogSafe(std::string_view text);

}  // namespace zpserver
