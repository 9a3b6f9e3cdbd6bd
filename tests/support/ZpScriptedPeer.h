#pragma once
// A server played by the test: a listening engine on loopback that records every packet a client
// sends and answers what the test tells it to. The same peer stands in for the messaging port and
// for the file port.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ZpNetTestSupport.h"
#include "foundation/TzpNetPacket.h"
#include "foundation/TzpNetPacketAllocator.h"
#include "protocol/ZpCommand.h"

class ZpScriptedPeer {
 public:
  ZpScriptedPeer() { Listen(0); }
  ~ZpScriptedPeer() { Stop(); }

  // Listens on 127.0.0.1:port (0 = any free port).
  void Listen(uint16_t port) { server.Listen("127.0.0.1", port, ZpWriteNotify::kSilent, 0); }
  uint16_t Port() { return server.ListenPort(); }
  void StopListening() { server.StopSocket(); }
  // Stops the pool and the engine; the peer is finished afterwards.
  void Stop() {
    pool.WaitForShutdownToComplete(zp::kInfinite, ZpOnTimeout::kKeepWaiting);
    server.WaitForShutdownToComplete();
  }

  // Packets received (with this command; none = all), in arrival order. Tests that reconnect
  // clear the recorder between connections.
  std::vector<RecordedEvent> Got(std::optional<ZpCommand> cmd = std::nullopt) {
    std::vector<RecordedEvent> out;
    for (auto& e : rec.Snapshot())
      if (e.type == kLogicReadCompleted && (!cmd || e.command == Code(*cmd))) out.push_back(e);
    std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.sequence < b.sequence; });
    return out;
  }

  // The peer's side of the newest accepted connection.
  TzpCommUnit* Unit() {
    TzpCommUnit* u = nullptr;
    for (auto& e : rec.Snapshot())
      if (e.type == kLogicConnectionEstablished) u = e.unit;
    return u;
  }

  // Sends a packet on the newest connection: `body` writes the payload; a failed reply carries
  // `error` after the success byte 0.
  void Reply(ZpCommand cmd, const std::function<void(TzpNetPacket&)>& body, uint8_t success = 1,
             const std::string& error = "") {
    TzpNetPacket* p = packets.Get();
    p->SetCommand(Code(cmd));
    p->BeginWrite(success);
    if (success == 0) p->WriteText(error);
    if (body) body(*p);
    Unit()->Write(p);
    p->Release();
  }

  TzpLockMgr locks;
  TzpNetPacketAllocator packets{&locks};
  EventRecorder rec;
  RecordingPool pool{&locks, &rec};
  RecordingServer server{&locks, &pool, 50, &packets, 2};
};
