/*
 * Runs the connection engine on its own thread. Connect or Listen stores the target under
 * targetMutex_, sets the manual connect event and starts the thread. Run then loops, waiting on
 * shutdown or connect and calling OnClientExecute or OnAccept according to the mode. Each
 * connected or accepted socket becomes a TzpCommUnit from units_ and is announced to the logic
 * pool, and I/O completions return through HandleOperation on the I/O threads. Teardown is
 * ordered: StopSocket closes the sockets, Stop aborts the units and sets shutdown, and after that
 * the server thread, the I/O pool and finally the units go.
 */
#include "net/TzpSocketServer.h"

#include <arpa/inet.h>

#include <thread>

#include "foundation/TzpException.h"
#include "foundation/ZpCommon.h"
#include "net/TzpLogicThreadPool.h"
#include "net/TzpSocket.h"
#include "platform/ZpSystem.h"

TzpSocketServer::TzpSocketServer(TzpLockMgr* lockMgr, TzpLogicThreadPool* pool, uint32_t maxPooledUnits,
                                 TzpNetPacketAllocator* packets, uint32_t ioThreads)
    : pool_(pool),
      packets_(packets),
      units_(maxPooledUnits, packets, pool, this, lockMgr),
      ioPool_(this, ioThreads),
      lockMgr_(lockMgr) {}

TzpSocketServer::~TzpSocketServer() { WaitForShutdownToComplete(); }

void TzpSocketServer::Connect(const std::string& host, uint16_t port, ZpWriteNotify notify,
                              uint32_t userTag) {
  {
    zp::ZpMutexLock lk(targetMutex_);
    host_ = host;
    port_ = port;
    notifyWrite_ = notify;
    userTag_ = userTag;
    clientMode_ = true;
  }
  // connect_ is manual-reset, so it stays set and Run keeps calling the attempt until one
  // succeeds. Start returns early when the thread already exists, so a second call only changes
  // the target.
  if (!connect_.IsSet()) connect_.Set();
  Start();
}

void TzpSocketServer::Listen(const std::string& address, uint16_t port, ZpWriteNotify notify,
                             uint32_t userTag) {
  int32_t err = 0;
  zp::ZpSocket s = zp::SocketCreate(true, err);
  if (s == zp::kInvalidSocket) throw TzpException("TzpSocketServer::Listen()", err);
  InternetAddress at(address, port);
  // Listen is only tried after a successful bind, and err keeps the code of whichever call failed.
  if ((err = zp::SocketBind(s, at.Get())) != 0 || (err = zp::SocketListen(s, kListenBacklog)) != 0) {
    zp::SocketClose(s);
    throw TzpException("TzpSocketServer::Listen()", err);
  }
  sockaddr_in local{};
  // With port 0 the system picks the port, and reading it back here is the only way ListenPort
  // learns it.
  zp::SocketLocalAddress(s, local);
  listenPort_ = ntohs(local.sin_port);
  {
    zp::ZpMutexLock lk(targetMutex_);
    listenSocket_ = s;
    notifyWrite_ = notify;
    userTag_ = userTag;
    clientMode_ = false;
  }
  if (!connect_.IsSet()) connect_.Set();
  Start();
}

void TzpSocketServer::StopSocket() {
  TzpRef<TzpCommUnit> unit;
  zp::ZpSocket listening;
  {
    zp::ZpMutexLock lk(targetMutex_);
    unit = std::move(currentUnit_);
    listening = listenSocket_;
    listenSocket_ = zp::kInvalidSocket;
  }
  // With connect_ reset, Run stops retrying connects or accepts and waits until the next Connect
  // or Listen.
  if (connect_.IsSet()) connect_.Reset();
  if (unit) {
    // The server's handle and the unit's are one socket: close it once, through the unit, so
    // that it still reports the closed connection.
    unit->InternalClose();
  }
  if (listening != zp::kInvalidSocket) {
    int32_t err = zp::SocketClose(listening);
    if (err) OnError("TzpSocketServer::StopSocket() - closesocket - " + SystemErrorText(err));
  }
}

void TzpSocketServer::Stop() {
  StopSocket();
  units_.AbortAll();
  shutdown_.Set();
}

void TzpSocketServer::WaitForShutdownToComplete() {
  Stop();
  Wait(zp::kInfinite);
  // The I/O threads first finish every completion already queued (the aborted operations of the
  // connections just closed hold units), then the units go.
  ioPool_.Stop();
  units_.DestroyAll();
}

void TzpSocketServer::OnError(const std::string& text) { zp::DebugOutput(text); }

TzpCommUnit* TzpSocketServer::GetCurrentUnit() {
  zp::ZpMutexLock lk(targetMutex_);
  return currentUnit_.get();
}

void TzpSocketServer::Run() {
  try {
    while (!shutdown_.IsSet()) {
      // r is the index into the handle list: 0 for shutdown, 1 for connect. Any other result loops
      // and rechecks shutdown_.
      int r = zp::ZpEvent::WaitForAny({shutdown_.GetHandle(), connect_.GetHandle()}, zp::kInfinite);
      if (r == 0) break;
      if (r == 1) {
        bool client;
        {
          zp::ZpMutexLock lk(targetMutex_);
          // The mode is read under the lock because Connect and Listen change it from other
          // threads.
          client = clientMode_;
        }
        if (client) {
          OnClientExecute();
        } else {
          OnAccept();
        }
      }
    }
  } catch (const TzpException& e) {
    OnError("TzpSocketServer::Run() - Exception: " + e.Location() + " - " + e.Message());
  } catch (...) {
    OnError("TzpSocketServer::Run() - Unexpected exception");
  }
}

void TzpSocketServer::OnClientExecute() {
  TzpRef<TzpCommUnit> old;
  std::string host;
  uint16_t port;
  ZpWriteNotify notify;
  uint32_t tag;
  {
    zp::ZpMutexLock lk(targetMutex_);
    old = std::move(currentUnit_);
    host = host_;
    port = port_;
    notify = notifyWrite_;
    tag = userTag_;
  }
  // The previous unit is closed before a new attempt, so client mode holds at most one connection.
  if (old) {
    old->InternalClose();
    old.Reset();
  }
  try {
    int32_t err = 0;
    zp::ZpSocket s = zp::SocketCreate(true, err);
    if (s == zp::kInvalidSocket) throw TzpException("TzpSocketServer::OnClientExecute()", err);
    TzpRef<TzpCommUnit> unit = units_.Allocate(s);
    unit->SetNotifyWrite(notify);
    unit->SetUserTag(tag);
    TzpCommUnit* current = unit.get();
    {
      zp::ZpMutexLock lk(targetMutex_);
      // It is published before the connect, so if the connect raises, StopSocket or the next
      // attempt still finds and closes it.
      currentUnit_ = std::move(unit);  // the server keeps this unit until the next attempt or the stop
    }
    InternetAddress to(host, port);
    // The temporary only raises on failure; the unit keeps the socket.
    TzpSocket(s).Connect(to);
    pool_->NotifyConnectionEstablished(current);
    // Only success clears connect_. On failure it stays set, so after the 100 ms sleep Run calls
    // this again.
    if (connect_.IsSet()) connect_.Reset();
  } catch (const TzpException& e) {
    OnError(e.Message());
    std::this_thread::sleep_for(std::chrono::milliseconds(kConnectRetryMs));
  }
}

void TzpSocketServer::OnAccept() {
  zp::ZpSocket listening;
  ZpWriteNotify notify;
  uint32_t tag;
  {
    zp::ZpMutexLock lk(targetMutex_);
    listening = listenSocket_;
    notify = notifyWrite_;
    tag = userTag_;
  }
  // The socket is gone after StopSocket, and the sleep keeps the loop from spinning until connect_
  // is seen reset.
  if (listening == zp::kInvalidSocket) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kConnectRetryMs));
    return;
  }
  sockaddr_in peer{};
  int32_t err = 0;
  zp::ZpSocket s = zp::SocketAccept(listening, &peer, kAcceptPollMs, err);
  // An invalid socket with err 0 reports nothing, and Run simply waits again.
  if (s == zp::kInvalidSocket) {
    if (err) {
      OnError("TzpSocketServer::OnAccept() - accept - " + SystemErrorText(err));
      std::this_thread::sleep_for(std::chrono::milliseconds(kConnectRetryMs));
    }
    return;
  }
  try {
    // The unit lives on through the references of its reads and of whoever keeps it.
    TzpRef<TzpCommUnit> unit = units_.Allocate(s);
    unit->SetNotifyWrite(notify);
    unit->SetUserTag(tag);
    unit->SetPeerAddress(InternetAddress(peer).Dotted());
    pool_->NotifyConnectionEstablished(unit.get());
  } catch (const TzpException& e) {
    OnError(e.Message());
  }
}

void TzpSocketServer::HandleOperation(TzpRef<TzpCommUnit> unit, TzpRef<TzpNetPacket> packet, uint32_t error,
                                      uint32_t bytes) {
  // The unit reference is still released as the parameter goes out of scope.
  if (!packet) {
    OnError("TzpSocketServer::HandleOperation() - Unexpected - pBuffer is 0");
    return;
  }
  switch (packet->Operation()) {
    // Request kinds make the unit issue the operation and take over the packet; completed kinds
    // report the result to the unit.
    case kIoZeroByteReadRequest:
      unit->IssueRead(std::move(packet), ZpReadKind::kZeroByte);
      break;
    case kIoZeroByteReadCompleted:
      unit->ZeroByteRead(packet.get(), ZpIfClosed::kReturnFalse);
      break;
    case kIoReadRequest:
      unit->IssueRead(std::move(packet), ZpReadKind::kData);
      break;
    case kIoReadCompleted:
      packet->Stream().SetSize(bytes);
      // The peer's end goes through the read order too: data of earlier reads that another I/O
      // thread still holds is delivered before the close.
      if (bytes > 0 || error == 0) unit->ReadCompleted(std::move(packet));
      break;
    case kIoWriteRequest:
      unit->IssueWrite(std::move(packet));
      break;
    case kIoWriteCompleted:
      // The completion code is handed on as a signed socket error.
      unit->WriteCompleted(packet.get(), int32_t(error));
      break;
    default:
      OnError("TzpSocketServer::HandleOperation() - Unexpected operation");
      break;
  }
}
