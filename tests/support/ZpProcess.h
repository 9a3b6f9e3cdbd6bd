#pragma once
// A child process for end-to-end tests: its stdin is a pipe the test writes, its stdout lines and
// stderr text are collected by reader threads and can be waited for. Killed when destroyed.
// `env` holds NAME=VALUE entries added to (or replacing those of) the test's environment.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

class ZpProcess {
 public:
  explicit ZpProcess(std::vector<std::string> argv, std::vector<std::string> env = {}) {
    // Writing to a child that already ended fails with EPIPE instead of ending the test.
    signal(SIGPIPE, SIG_IGN);
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&fa, err[1], STDERR_FILENO);
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      const bool replaced = std::any_of(env.begin(), env.end(), [&](const std::string& x) {
        return x.substr(0, x.find('=') + 1) == entry.substr(0, entry.find('=') + 1);
      });
      if (!replaced) envp.push_back(*e);
    }
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    started_ = posix_spawn(&pid_, args[0], &fa, nullptr, args.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    stdin_ = in[1];
    outReader_ = std::thread([this, fd = out[0]] { Read(fd, true); });
    errReader_ = std::thread([this, fd = err[0]] { Read(fd, false); });
  }
  ~ZpProcess() {
    if (started_ && !exited_) {
      kill(pid_, SIGKILL);
      Wait(10000);
    }
    CloseStdin();
    if (outReader_.joinable()) outReader_.join();
    if (errReader_.joinable()) errReader_.join();
  }
  ZpProcess(const ZpProcess&) = delete;
  ZpProcess& operator=(const ZpProcess&) = delete;

  bool Started() const { return started_; }
  pid_t Pid() const { return pid_; }
  void Write(const std::string& s) {
    if (stdin_ >= 0 && ::write(stdin_, s.data(), s.size()) < 0) CloseStdin();
  }
  void CloseStdin() {
    if (stdin_ >= 0) ::close(stdin_);
    stdin_ = -1;
  }
  void Signal(int sig) {
    if (started_ && !exited_) kill(pid_, sig);
  }

  // The first stdout line (from `from` on) that satisfies `pred`, waiting up to `ms`.
  std::optional<std::string> WaitLine(const std::function<bool(const std::string&)>& pred, int ms = 30000,
                                      size_t from = 0) {
    std::unique_lock<std::mutex> lk(m_);
    std::optional<std::string> hit;
    cv_.wait_for(lk, std::chrono::milliseconds(ms), [&] {
      for (size_t i = from; i < lines_.size(); ++i)
        if (pred(lines_[i])) {
          hit = lines_[i];
          return true;
        }
      return outClosed_;
    });
    return hit;
  }
  std::optional<std::string> WaitContains(const std::string& text, int ms = 30000) {
    return WaitLine([&](const std::string& l) { return l.find(text) != std::string::npos; }, ms);
  }
  // Whether its stderr came to contain `text` within `ms`.
  bool WaitStderr(const std::string& text, int ms = 30000) {
    std::unique_lock<std::mutex> lk(m_);
    return cv_.wait_for(lk, std::chrono::milliseconds(ms), [&] {
      return err_.find(text) != std::string::npos || errClosed_;
    }) && err_.find(text) != std::string::npos;
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lk(m_);
    return lines_;
  }
  std::string Stderr() {
    std::lock_guard<std::mutex> lk(m_);
    return err_;
  }
  // The exit code, or -1 when it did not end within `ms` (-2 when killed by a signal).
  int Wait(int ms = 30000) {
    if (!started_) return -1;
    if (exited_) return code_;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      int status = 0;
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        exited_ = true;
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
        // Everything it wrote, on both streams, is collected before its output is looked at.
        std::unique_lock<std::mutex> lk(m_);
        cv_.wait_until(lk, end + std::chrono::seconds(5), [this] { return outClosed_ && errClosed_; });
        return code_;
      }
      if (std::chrono::steady_clock::now() > end) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

 private:
  void Read(int fd, bool isOut) {
    std::string partial;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) {
      std::lock_guard<std::mutex> lk(m_);
      if (!isOut) {
        err_.append(buf, size_t(n));
        cv_.notify_all();
        continue;
      }
      partial.append(buf, size_t(n));
      size_t nl;
      while ((nl = partial.find('\n')) != std::string::npos) {
        lines_.push_back(partial.substr(0, nl));
        partial.erase(0, nl + 1);
      }
      cv_.notify_all();
    }
    ::close(fd);
    std::lock_guard<std::mutex> lk(m_);
    if (isOut) {
      if (!partial.empty()) lines_.push_back(partial);
      outClosed_ = true;
    } else {
      errClosed_ = true;
    }
    cv_.notify_all();
  }

  pid_t pid_ = -1;
  bool started_ = false;
  bool exited_ = false;
  int code_ = -1;
  int stdin_ = -1;
  std::thread outReader_, errReader_;
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
  std::string err_;
  bool outClosed_ = false;
  bool errClosed_ = false;
};

// The string value of a field of a one-line JSON object ("" when absent or not a string).
inline std::string JsonField(const std::string& line, const std::string& key) {
  const std::string k = "\"" + key + "\":\"";
  size_t p = line.find(k);
  if (p == std::string::npos) return {};
  std::string out;
  for (size_t i = p + k.size(); i < line.size(); ++i) {
    char c = line[i];
    if (c == '"') break;
    if (c == '\\' && i + 1 < line.size()) {
      char e = line[++i];
      out += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
    } else {
      out += c;
    }
  }
  return out;
}
