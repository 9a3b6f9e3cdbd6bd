#pragma once
// Overlapped sockets in place of the system's: a socket handle is our own number; a receive or
// send is queued on the socket and completes, in queue order, by a completion posted to the
// completion queue the socket is associated with. One epoll reactor thread watches the sockets
// and hands their readiness to their queues, whose threads perform the operations that could not
// complete at once. Errors are Windows Sockets style codes.
//
//   SocketRecv/SocketSend return 0 when the operation completed at once (its completion is still
//   posted), kErrIoPending when it is queued, or an error code when it failed at once (nothing is
//   posted). Closing a socket completes its queued operations with kErrOperationAborted.
#include <netinet/in.h>

#include <cstdint>

namespace zp {

class ZpCompletionQueue;

using ZpSocket = uint64_t;
constexpr ZpSocket kInvalidSocket = ~ZpSocket(0);
constexpr int kSdReceive = 0, kSdSend = 1, kSdBoth = 2;

// TCP (stream = true) or UDP socket; kInvalidSocket and err set on failure.
ZpSocket SocketCreate(bool stream, int32_t& err);
int32_t SocketClose(ZpSocket s);
// Blocking connect.
int32_t SocketConnect(ZpSocket s, const sockaddr_in& to);
int32_t SocketBind(ZpSocket s, const sockaddr_in& at);
int32_t SocketListen(ZpSocket s, int backlog);
// Waits up to timeoutMs for a connection: a new socket, or kInvalidSocket with err (0 on time-out).
ZpSocket SocketAccept(ZpSocket listening, sockaddr_in* peer, uint32_t timeoutMs, int32_t& err);
int32_t SocketLocalAddress(ZpSocket s, sockaddr_in& out);
int32_t SocketShutdown(ZpSocket s, int how);
int32_t SocketSetLinger(ZpSocket s, bool on, int seconds);
int32_t SocketSetBuffers(ZpSocket s, int sendBytes, int recvBytes);
// Completions of this socket's operations go to `port` with `key`.
int32_t SocketAssociate(ZpSocket s, ZpCompletionQueue* port, uintptr_t key);

int32_t SocketRecv(ZpSocket s, void* overlapped, uint8_t* buf, uint32_t len);
int32_t SocketSend(ZpSocket s, void* overlapped, const uint8_t* buf, uint32_t len);
int32_t SocketRecvFrom(ZpSocket s, void* overlapped, uint8_t* buf, uint32_t len, sockaddr_in* from);
int32_t SocketSendTo(ZpSocket s, void* overlapped, const uint8_t* buf, uint32_t len, const sockaddr_in& to);

// Number of sockets open through this layer (for tests and leak checks).
size_t SocketCount();

}  // namespace zp
