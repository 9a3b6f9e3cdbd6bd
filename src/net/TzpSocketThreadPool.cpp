/*
 * Runs the I/O threads. Each thread blocks on the completion port, reports failed operations to
 * its connection or UDP server, and passes every completion on to the server's HandleOperation.
 * Key 0 is the stop item posted by TzpIOThreadPool::Stop, and any exception also ends the thread.
 */
#include "net/TzpSocketThreadPool.h"

#include <thread>

#include "foundation/TzpException.h"
#include "foundation/TzpNetPacket.h"
#include "net/TzpCommUnit.h"
#include "net/TzpSocketServer.h"
#include "platform/ZpSystem.h"

namespace {
constexpr uint32_t kErrorMoreData = 234;  // a datagram larger than the receive buffer
}

uint32_t DefaultIoThreadCount() {
  unsigned n = std::thread::hardware_concurrency();
  // For example, 4 processors give 9 threads; an unknown count (0) is taken as 1, which gives 3.
  return 2 * (n ? n : 1) + 1;
}

void TzpSocketWorkerThread::Run() {
  for (;;) {
    uintptr_t key = 0;
    uint32_t bytes = 0, error = 0;
    void* ov = nullptr;
    try {
      bool ok = port_->GetStatus(key, bytes, error, ov);
      auto* unit = reinterpret_cast<TzpCommUnit*>(key);
      // The error is reported before the key-0 check; a stop item has no unit, so nothing is
      // reported for it.
      if (!ok && unit) unit->OnError(static_cast<int32_t>(error));
      if (key == 0) break;
      // A completion carries one reference on its unit and one on its packet.
      server_->HandleOperation(TzpRef<TzpCommUnit>::Adopt(unit),
                               TzpRef<TzpNetPacket>::Adopt(ov ? TzpNetPacket::FromOverlapped(ov) : nullptr),
                               error, bytes);
    } catch (const TzpException& e) {
      zp::DebugOutput("TzpSocketWorkerThread::Execute() - Exception: " + e.Location() + " - " + e.Message());
      break;
    } catch (...) {
      zp::DebugOutput("TzpSocketWorkerThread::Execute() - Unexpected exception");
      break;
    }
  }
}

void TzpUDPWorkerThread::Run() {
  for (;;) {
    uintptr_t key = 0;
    uint32_t bytes = 0, error = 0;
    void* ov = nullptr;
    try {
      bool ok = port_->GetStatus(key, bytes, error, ov);
      TzpNetPacket* packet = ov ? TzpNetPacket::FromOverlapped(ov) : nullptr;
      // kErrorMoreData is not reported as a connection error; that packet still reaches
      // HandleOperation along with the code.
      if (!ok && error != kErrorMoreData) server_->OnConnectionError(packet, error);
      if (key == 0) break;
      server_->HandleOperation(packet, bytes, error);
    } catch (const TzpException& e) {
      zp::DebugOutput("TzpUDPWorkerThread::Execute() - Exception: " + e.Location() + " - " + e.Message());
      break;
    } catch (...) {
      zp::DebugOutput("TzpUDPWorkerThread::Execute() - Unexpected exception");
      break;
    }
  }
}
