#pragma once
// Kept messages for tests: fetching every kept message through 163 pages, reading their ids,
// and waiting for the store to reach a state.
#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ZpServerTestSupport.h"
#include "server/TzpKeptPacketRepository.h"

namespace zptest {

// Seeded bytes that do not compress, so that what goes on the wire is as large as what was kept.
inline std::string RandomContent(size_t n, uint32_t seed = 7) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = char(gen());
  return s;
}

// The message ids of a 163 page, in its order.
inline std::vector<std::string> PageMessageIDs(Packet& page) {
  std::vector<std::string> ids;
  TzpDataSet rows = page.Table();
  for (rows.First(); !rows.Eof(); rows.Next()) ids.push_back(rows.FieldByName("msgID").AsString());
  return ids;
}

// Asks for the kept messages until a 163 comes empty; the ids of every page in order, and the
// pages' frame sizes. Each request is answered after it came, so the empty page ends it.
struct KeptFetch {
  std::vector<std::string> ids;
  std::vector<size_t> pageBytes;  // the non-empty pages
  bool complete = false;
};
inline KeptFetch FetchKept(ZpRawClient& c) {
  KeptFetch f;
  c.Send(ZpCommand::cmdOfflineMessages);
  for (;;) {
    PacketPtr page = c.WaitFor(ZpCommand::cmdOfflineMessages);
    if (!page) return f;
    const size_t bytes = page->p->Size();
    const std::vector<std::string> ids = PageMessageIDs(*page);
    if (ids.empty()) break;
    f.pageBytes.push_back(bytes);
    f.ids.insert(f.ids.end(), ids.begin(), ids.end());
    c.Send(ZpCommand::cmdOfflineMessages);
  }
  f.complete = true;
  return f;
}

// What waits for or from the user.
inline TzpKeptUsage KeptUsage(TzpServerHost& host, const std::string& userID, TzpKeptRole role) {
  TzpKeptUsage u;
  host.RunOnLoop([&] { u = host.Store().Kept().Usage(userID, role); });
  return u;
}

}  // namespace zptest
