/*
 * Starts a zprov-server on a fresh temporary data directory, first making a company, one
 * department and the users alice and bob through admin commands, then running `serve` on port 0
 * and reading the ports it reports. Cli starts a zprov-cli logged in as one of those users against
 * that port, and the destructor stops the server and deletes the directory. The zpbench helpers
 * give the baseline instead: raw loopback sockets with TCP_NODELAY, and PlainRelay, which copies a
 * -> relay -> b and back on two threads.
 */
#pragma once
// A company server with accounts for benchmarks, and plain loopback TCP helpers for baselines.
#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ZpProcess.h"

inline std::string BenchBin(const std::string& name) { return std::string(ZPROV_BIN_DIR) + "/" + name; }

class ZpBenchServer {
 public:
  // extraServeArgs go after the options of `serve` it always gives.
  explicit ZpBenchServer(const std::vector<std::string>& extraServeArgs = {}) {
    // mkdtemp rewrites the XXXXXX in place, so the template has to be a writable array and not a
    // string literal.
    char tmpl[] = "/tmp/zprov-bench-XXXXXX";
    dir_ = mkdtemp(tmpl);
    data_ = dir_ + "/data";
    // The order matters: `depart add` prints the new department's ID as its first line, and each
    // `user add` needs that ID.
    Admin({"init", "--company", "bench"});
    std::string depart = Admin({"depart", "add", "--name", "bench"});
    // The password "pw-<login>" given here must match what Cli writes to the client's stdin; ids_
    // keeps the first output line of `user add`.
    for (const char* login : {"alice", "bob"})
      ids_[login] =
          Admin({"user", "add", "--login", login, "--name", login, "--depart", depart, "--password-stdin"},
                std::string("pw-") + login + "\n");
    // Port 0 lets the system pick free ports, so the real numbers come only from the server's
    // "listening" lines.
    std::vector<std::string> serve = {BenchBin("zprov-server"),
                                      "--data",
                                      data_,
                                      "serve",
                                      "--port",
                                      "0",
                                      "--file-port",
                                      "0",
                                      "--udp-port",
                                      "0"};
    serve.insert(serve.end(), extraServeArgs.begin(), extraServeArgs.end());
    server_ = std::make_unique<ZpProcess>(serve);
    // The first ":digits" in the line is taken, so a line ending in ":40123" gives 40123.
    auto line = server_->WaitContains("listening ", 30000);
    std::smatch m;
    if (!line || !std::regex_search(*line, m, std::regex(":([0-9]+)"))) throw std::runtime_error("no server");
    port_ = std::stoi(m[1]);
    // The file and UDP lines are optional: each gets 2 s, and the port stays 0 if the line never
    // comes.
    if (auto file = server_->WaitContains("listening file", 2000)) {
      std::smatch f;
      if (std::regex_search(*file, f, std::regex(":([0-9]+)"))) filePort_ = std::stoi(f[1]);
    }
    if (auto udp = server_->WaitContains("listening udp", 2000)) {
      std::smatch u;
      if (std::regex_search(*udp, u, std::regex(":([0-9]+)"))) udpPort_ = std::stoi(u[1]);
    }
  }
  // The server is waited for before the directory is removed; a failed removal is only reported.
  ~ZpBenchServer() {
    server_->Signal(SIGTERM);
    server_->Wait(30000);
    std::string cmd = "rm -rf '" + dir_ + "'";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", dir_.c_str());
  }

  // Each login gets its own documents directory under dir_, and the caller owns the returned
  // process.
  std::unique_ptr<ZpProcess> Cli(const std::string& login, std::vector<std::string> command) {
    std::vector<std::string> args = {BenchBin("zprov-cli"),
                                     "--server",
                                     "127.0.0.1:" + std::to_string(port_),
                                     "--login",
                                     login,
                                     "--password-stdin",
                                     "--documents",
                                     dir_ + "/docs-" + login};
    args.insert(args.end(), command.begin(), command.end());
    auto p = std::make_unique<ZpProcess>(args);
    p->Write("pw-" + login + "\n");
    return p;
  }
  // An unknown login is inserted by operator[] and gives an empty string.
  std::string Id(const std::string& login) { return ids_[login]; }
  int Port() const { return port_; }
  int UdpPort() const { return udpPort_; }
  const std::string& Dir() const { return dir_; }
  pid_t Pid() const { return server_->Pid(); }
  // RSS of the server process in KiB (VmHWM = peak).
  long ServerKiB(const char* field = "VmHWM:") const { return ProcKiB(server_->Pid(), field); }

  // Takes the last line of /proc/<pid>/status starting with `field` and parses the number after
  // it, so "VmHWM:   12345 kB" gives 12345; -1 if the file cannot be opened or the field is
  // absent.
  static long ProcKiB(pid_t pid, const char* field) {
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!f) return -1;
    char line[256];
    long v = -1;
    while (std::fgets(line, sizeof line, f))
      if (std::strncmp(line, field, std::strlen(field)) == 0) v = std::atol(line + std::strlen(field));
    std::fclose(f);
    return v;
  }

 private:
  // Closing stdin lets a command that reads it see the end; a nonzero exit throws with its stderr,
  // otherwise the first output line or "" is returned.
  std::string Admin(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), {BenchBin("zprov-server"), "--data", data_});
    ZpProcess p(args);
    p.Write(input);
    p.CloseStdin();
    if (p.Wait(30000) != 0) throw std::runtime_error("admin command failed: " + p.Stderr());
    auto lines = p.Lines();
    return lines.empty() ? "" : lines[0];
  }

  std::string dir_, data_;
  int port_ = 0;
  int filePort_ = 0;
  int udpPort_ = 0;
  std::map<std::string, std::string> ids_;
  std::unique_ptr<ZpProcess> server_;
};

// Plain loopback TCP: a listening socket and connections with TCP_NODELAY.
namespace zpbench {

// Binding to port 0 and then calling getsockname reports the port the system chose through `port`.
inline int Listen(uint16_t& port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(fd, 16);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

// TCP_NODELAY sends small messages at once instead of holding them back for coalescing.
inline int Connect(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("connect");
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

inline int Accept(int lfd) {
  int fd = accept(lfd, nullptr, nullptr);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// Short reads are looped over; false on end of stream or error, after part of the data may already
// be consumed.
inline bool ReadFull(int fd, char* p, size_t n) {
  while (n) {
    ssize_t r = read(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
  }
  return true;
}

inline bool WriteFull(int fd, const char* p, size_t n) {
  while (n) {
    ssize_t r = write(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
  }
  return true;
}

// Copies everything from one socket to another until the end (one direction of a relay).
inline void Pump(int from, int to) {
  // At end of stream or a failed write the write side of `to` is shut down, so the far end sees
  // the end too.
  std::vector<char> buf(1 << 20);
  for (;;) {
    ssize_t r = read(from, buf.data(), buf.size());
    if (r <= 0 || !WriteFull(to, buf.data(), size_t(r))) break;
  }
  shutdown(to, SHUT_WR);
}

// A two-hop path over plain TCP: a -> relay -> b, and back.
struct PlainRelay {
  // a and b are the benchmark's ends; ra and rb are the relay's ends, joined by the two pump
  // threads.
  int a = -1, b = -1;
  std::thread up, down;
  int ra = -1, rb = -1;
  // Connect works before Accept because the listen queue holds the pending connection; connecting
  // a before b pairs ra with a and rb with b.
  PlainRelay() {
    uint16_t port;
    int lfd = Listen(port);
    a = Connect(port);
    ra = Accept(lfd);
    b = Connect(port);
    rb = Accept(lfd);
    close(lfd);
    up = std::thread(Pump, ra, rb);
    down = std::thread(Pump, rb, ra);
  }
  // Shutting down a and b ends both pumps, which are joined before any descriptor is closed.
  ~PlainRelay() {
    shutdown(a, SHUT_WR);
    shutdown(b, SHUT_WR);
    up.join();
    down.join();
    for (int fd : {a, b, ra, rb}) close(fd);
  }
};

// Takes a copy so the caller's order is kept; an even count gives the upper middle, so {1,2,3,4}
// gives 3, and empty gives 0.
inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace zpbench
