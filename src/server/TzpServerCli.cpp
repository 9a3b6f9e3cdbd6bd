/*
 * Parses the zprov-server command line and runs one command against the data directory. Parse
 * sorts the arguments into words (the command and sub-command), value options and flags, and
 * rejects any option it does not know. ServerMain picks a handler from the words. Each handler
 * first calls Allow, so options that belong to another command fail. Values are then checked with
 * Number, Name and LoginCode, and the handlers that take a password read it before they open the
 * store. Serve fills a TzpServerConfig, blocks SIGINT and SIGTERM, fits the connection caps to the
 * open-file limit, starts the host and waits for a signal. A UsageError becomes exit code 2 with
 * the usage text; any other exception becomes exit code 1.
 */
#include "server/TzpServerCli.h"

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <iomanip>
#include <istream>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ZpCodePage.h"
#include "server/TzpDemoOrganisation.h"
#include "server/TzpPasswordHash.h"
#include "server/TzpRequestLimits.h"
#include "server/TzpServerHost.h"
#include "server/TzpServerLog.h"
#include "server/TzpServerStore.h"

namespace zpserver {
namespace {

// Written to the output stream for --help, and to the error stream when no command is given or
// after a UsageError.
constexpr char kUsage[] =
    "usage: zprov-server --data DIR COMMAND [options]\n"
    "  init [--company NAME]\n"
    "  demo [--company NAME] [--password-stdin]\n"
    "  depart add --name N [--parent ID] [--sort N]\n"
    "  user add --login C --name N --depart ID [--sort N] [--admin] --password-stdin\n"
    "  passwd --login C --password-stdin\n"
    "  serve [--listen ADDR] [--port 8686] [--file-port 8687] [--udp-port 8688]\n"
    "        [--recordset-format adtg|xml] [--idle-seconds 60]\n"
    "        [--max-file-mib 8192] [--quota-mib 32768] [--file-days 7]\n"
    "        [--max-team-members 1000] [--max-group-members 1000] [--max-picture-mib 8]\n"
    "        [--kept-per-user 10000] [--kept-mib-per-user 512] [--kept-per-sender 10000]\n"
    "        [--kept-mib-per-sender 512] [--kept-days 30]\n"
    "        [--legacy-file-login] [--directory-before-login]\n"
    "        [--first-frame-seconds 10] [--login-seconds 60] [--max-output-mib 32]\n"
    "        [--max-connections 20000] [--max-connections-per-address 5000]\n"
    "Passwords are read from standard input (first line).\n";

// Given to a store only when its company is still empty and no --company was passed (init and
// demo).
constexpr char kDefaultCompany[] = "云雀科技";
// Upper bounds that Number enforces on serve options. Each MiB or day bound, multiplied by kMiB or
// kSecondsPerDay, stays within int64_t: kMaxQuotaMiB 2^30 × 2^20 is 2^50, and kMaxFileDays 3650 ×
// 86400 is 315,360,000.
constexpr uint32_t kMaxIdleSeconds = 86400;
constexpr long long kMaxFileMiB = 1 << 20;  // 1 TiB
constexpr long long kMaxQuotaMiB = 1LL << 30;
constexpr long long kMaxFileDays = 3650;
constexpr long long kMaxMembers = 100000;
constexpr long long kMaxKeptCount = 10000000;
constexpr long long kMaxKeptMiB = 1LL << 30;
constexpr int64_t kMiB = 1 << 20;
constexpr int64_t kSecondsPerDay = 86400;
// Bounds of --first-frame-seconds and --login-seconds. 3600 × 1000 ms is 3,600,000, which still
// fits the uint32_t millisecond fields.
constexpr long long kMaxDeadlineSeconds = 3600;
constexpr long long kMaxOutputMiB = 4096;
// Upper bound of both --max-connections and --max-connections-per-address.
constexpr long long kMaxConnectionsCap = 1000000;
// Descriptors per admitted connection (one on each port) and those the server needs besides.
constexpr rlim_t kFilesPerConnection = 2;
// Reserved for descriptors outside connections. It also sets the floor below which
// FitConnectionCaps allows only one connection.
constexpr rlim_t kSpareFiles = 256;

// Raises the open-file limit as far as the caps need and the hard limit allows; caps that still
// do not fit are lowered, with a warning.
void FitConnectionCaps(TzpServerConfig& c) {
  // Steps: read the limit, raise the soft limit toward what the caps need, read it back, and lower
  // the caps if the limit is still short.
  rlimit r{};
  // If the limit cannot be read, the caps stay as given.
  if (getrlimit(RLIMIT_NOFILE, &r) != 0) return;
  // With the default 20000 connections, want is 20000 × 2 + 256 = 40256 descriptors.
  const rlim_t want = rlim_t(c.maxConnections) * kFilesPerConnection + kSpareFiles;
  if (r.rlim_cur < want) {
    // The soft limit goes up to want, but never past a finite hard limit.
    r.rlim_cur = r.rlim_max == RLIM_INFINITY ? want : std::min(want, r.rlim_max);
    setrlimit(RLIMIT_NOFILE, &r);
    // Read back because setrlimit's result is ignored. The check below uses the limit actually in
    // force.
    getrlimit(RLIMIT_NOFILE, &r);
  }
  if (r.rlim_cur >= want) return;
  // Example: a limit of 4096 gives (4096 − 256) / 2 = 1920 connections. A limit of 512 or less
  // leaves one connection.
  const uint32_t fit =
      r.rlim_cur > kSpareFiles * 2 ? uint32_t((r.rlim_cur - kSpareFiles) / kFilesPerConnection) : 1;
  Log("warning: the open-file limit " + std::to_string(r.rlim_cur) + " holds " + std::to_string(fit) +
      " connections per port; --max-connections lowered from " + std::to_string(c.maxConnections));
  c.maxConnections = fit;
  // The per-address cap may not exceed the lowered overall cap, e.g. min(5000, 1920) = 1920.
  c.maxConnectionsPerAddress = std::min(c.maxConnectionsPerAddress, fit);
}

// Marks a wrong command line. ServerMain turns only this type into exit code 2 followed by the
// usage text.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Options that take a value, either from the next argument or from the text after '='.
const std::set<std::string> kValueOptions = {"--data",
                                             "--company",
                                             "--name",
                                             "--parent",
                                             "--sort",
                                             "--login",
                                             "--depart",
                                             "--listen",
                                             "--port",
                                             "--file-port",
                                             "--udp-port",
                                             "--recordset-format",
                                             "--idle-seconds",
                                             "--max-file-mib",
                                             "--quota-mib",
                                             "--file-days",
                                             "--first-frame-seconds",
                                             "--login-seconds",
                                             "--max-output-mib",
                                             "--max-connections",
                                             "--max-connections-per-address"};
// The membership caps and what is kept for offline users (serve).
const std::set<std::string> kKeptValueOptions = {
    "--max-team-members",  "--max-group-members", "--max-picture-mib",     "--kept-per-user",
    "--kept-mib-per-user", "--kept-per-sender",   "--kept-mib-per-sender", "--kept-days"};
// Options that take no value; writing one with '=' is a usage error.
const std::set<std::string> kFlagOptions = {"--admin", "--password-stdin", "--help", "--legacy-file-login",
                                            "--directory-before-login"};

// Holds the parsed command line. words are the arguments without a leading '--', in order. values
// maps each value option to its text; a repeated option keeps its last value. flags holds the
// flags given.
struct Args {
  std::vector<std::string> words;
  std::map<std::string, std::string> values;
  std::set<std::string> flags;

  // True for a value option or a flag alike, so handlers test flags with it too.
  bool Has(const std::string& o) const { return values.count(o) || flags.count(o); }
  std::optional<std::string> Value(const std::string& o) const {
    auto it = values.find(o);
    return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  // A missing option is a usage error, which ends in exit code 2.
  std::string Required(const std::string& o) const {
    auto v = Value(o);
    if (!v) throw UsageError(o + " is required");
    return *v;
  }
  // Every option given must be one the command knows.
  void Allow(std::initializer_list<const char*> known, const std::set<std::string>& more = {}) const {
    // --data is added for every command, so the lists passed in never name it.
    std::set<std::string> ok(known.begin(), known.end());
    ok.insert(more.begin(), more.end());
    ok.insert("--data");
    for (const auto& [k, v] : values)
      if (!ok.count(k)) throw UsageError(k + " is not an option of this command");
    for (const auto& f : flags)
      if (!ok.count(f)) throw UsageError(f + " is not an option of this command");
  }
};

// Options and words may come in any order. Only the order of the words matters to ServerMain.
Args Parse(int argc, char** argv) {
  Args a;
  for (int i = 1; i < argc; ++i) {
    std::string w = argv[i];
    // Anything not starting with '--', such as 'init' or '-h', counts as a word.
    if (w.rfind("--", 0) != 0) {
      a.words.push_back(w);
      continue;
    }
    std::string value;
    bool inlineValue = false;
    // '--port=9000' splits into '--port' and '9000'. '--name=' gives an empty value, which Name
    // later refuses.
    if (auto eq = w.find('='); eq != std::string::npos) {
      value = w.substr(eq + 1);
      w = w.substr(0, eq);
      inlineValue = true;
    }
    // Refused even in the '--password=…' form, because the split above happens first.
    if (w == "--password")
      throw UsageError("passwords are not taken from the command line; use --password-stdin");
    if (kFlagOptions.count(w)) {
      if (inlineValue) throw UsageError(w + " takes no value");
      a.flags.insert(w);
    } else if (kValueOptions.count(w) || kKeptValueOptions.count(w)) {
      if (!inlineValue) {
        if (i + 1 >= argc) throw UsageError(w + " needs a value");
        // The next argument becomes the value even when it starts with '--'.
        value = argv[++i];
      }
      a.values[w] = value;
    } else {
      throw UsageError("unknown option " + w);
    }
  }
  return a;
}

// Accepts only a whole integer from lo to hi. For '80x', stoll stops after 2 of 3 characters, so
// the text is refused. Empty or non-numeric text, and numbers too large for stoll, throw and are
// caught below.
long long Number(const std::string& option, const std::string& text, long long lo, long long hi) {
  size_t used = 0;
  long long v = 0;
  try {
    v = std::stoll(text, &used);
  } catch (...) {
    used = 0;
  }
  if (used == 0 || used != text.size() || v < lo || v > hi)
    throw UsageError(option + " wants a number from " + std::to_string(lo) + " to " + std::to_string(hi));
  return v;
}

// Tests for C0 control bytes and DEL. Bytes of 0x80 and above pass, so UTF-8 text stays allowed.
bool HasControl(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

// The option is required, non-empty, without control characters or outer spaces, and at most
// kMaxNameChars characters. The ClampChars comparison is equal only when nothing was cut; e.g. 101
// characters fails.
std::string Name(const Args& a, const std::string& option) {
  const std::string v = a.Required(option);
  if (v.empty() || HasControl(v) || v.front() == ' ' || v.back() == ' ')
    throw UsageError(option + " must be a non-empty text without control characters or outer spaces");
  if (ClampChars(v, zpserver::kMaxNameChars) != v)
    throw UsageError(option + " is longer than " + std::to_string(zpserver::kMaxNameChars) + " characters");
  return v;
}

// Tabs and spaces are refused anywhere in the login. Its length is measured on the form Utf8ToWire
// produces, so kMaxIdBytes limits the wire bytes rather than the UTF-8 bytes.
std::string LoginCode(const Args& a) {
  const std::string v = a.Required("--login");
  bool space = false;
  for (unsigned char c : v) space = space || c == ' ' || c == '\t';
  if (v.empty() || space || HasControl(v) || zp::Utf8ToWire(v).size() > zpserver::kMaxIdBytes)
    throw UsageError("--login must be at most " + std::to_string(zpserver::kMaxIdBytes) +
                     " bytes without spaces or control characters");
  return v;
}

// The first line of standard input.
std::string ReadPassword(const Args& a, std::istream& in) {
  // Reads only when the flag is present, so a command never consumes standard input without being
  // asked.
  if (!a.Has("--password-stdin"))
    throw UsageError("--password-stdin is required: the password is read from stdin");
  std::string line;
  std::getline(in, line);
  // A CRLF line end leaves '\r' behind after getline; it is dropped so it does not become part of
  // the password.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // An empty first line or empty input is a runtime error (exit 1), not a usage error.
  if (line.empty()) throw std::runtime_error("no password on standard input");
  if (zp::Utf8ToWire(line).size() > zpserver::kMaxPasswordBytes)
    throw std::runtime_error("the password is longer than " + std::to_string(zpserver::kMaxPasswordBytes) +
                             " bytes");
  return line;
}

// Every command needs --data. The check happens wherever a handler first calls this.
std::string DataDir(const Args& a) { return a.Required("--data"); }

int Init(const Args& a, std::ostream& out) {
  a.Allow({"--company"});
  auto store = TzpServerStore::Open(DataDir(a), TzpStoreOpen::kCreate);
  // A given --company replaces the stored one. Without it, an existing company is kept and only an
  // empty one gets kDefaultCompany.
  if (auto company = a.Value("--company")) {
    store->Org().SetCompany(Name(a, "--company"));
  } else if (store->Org().Company().empty()) {
    store->Org().SetCompany(kDefaultCompany);
  }
  out << "initialised " << DataDir(a) << " (company " << store->Org().Company() << ")\n";
  return 0;
}

int Demo(const Args& a, std::istream& in, std::ostream& out) {
  a.Allow({"--company", "--password-stdin"});
  std::optional<std::string> password;
  // The password is optional here and is read before the store is opened. The optional is passed
  // on unchanged to MakeDemoOrganisation.
  if (a.Has("--password-stdin")) password = ReadPassword(a, in);
  auto store = TzpServerStore::Open(DataDir(a), TzpStoreOpen::kCreate);
  if (a.Value("--company")) store->Org().SetCompany(Name(a, "--company"));
  if (store->Org().Company().empty()) store->Org().SetCompany(kDefaultCompany);
  const std::vector<TzpDemoAccount> accounts = MakeDemoOrganisation(*store, password);
  out << "demo organisation of " << store->Org().Company() << ": " << accounts.size() << " accounts\n";
  // Tab-separated header, then one line per returned account. An admin gets one extra column,
  // '(admin)'.
  out << "login\tpassword\tuserID\tname\tdepartment\n";
  for (const TzpDemoAccount& acc : accounts)
    out << acc.loginCode << '\t' << acc.password << '\t' << acc.userID << '\t' << acc.userName << '\t'
        << acc.departName << (acc.admin ? "\t(admin)" : "") << '\n';
  return 0;
}

int DepartAdd(const Args& a, std::ostream& out) {
  a.Allow({"--name", "--parent", "--sort"});
  const std::string name = Name(a, "--name");
  const int32_t sort =
      a.Value("--sort") ? int32_t(Number("--sort", *a.Value("--sort"), INT32_MIN, INT32_MAX)) : 0;
  auto store = TzpServerStore::Open(DataDir(a), TzpStoreOpen::kExisting);
  // Without --parent an empty parent ID is passed. The line prints whatever AddDepart returns.
  out << store->Org().AddDepart(name, a.Value("--parent").value_or(""), sort) << '\n';
  return 0;
}

// Every option is checked and the password read before the store opens, so a bad command line
// stops before the store is touched. --depart is only required, not checked here.
int UserAdd(const Args& a, std::istream& in, std::ostream& out) {
  a.Allow({"--login", "--name", "--depart", "--sort", "--admin", "--password-stdin"});
  TzpUserRow user;
  user.loginCode = LoginCode(a);
  user.userName = Name(a, "--name");
  user.departID = a.Required("--depart");
  user.sortIndex =
      a.Value("--sort") ? int32_t(Number("--sort", *a.Value("--sort"), INT32_MIN, INT32_MAX)) : 0;
  user.admin = a.Has("--admin");
  const std::string password = ReadPassword(a, in);
  auto store = TzpServerStore::Open(DataDir(a), TzpStoreOpen::kExisting);
  // The store receives HashPassword's result, not the password text. The line prints what AddUser
  // returns.
  out << store->Org().AddUser(user, HashPassword(password)) << '\n';
  return 0;
}

int Passwd(const Args& a, std::istream& in, std::ostream& out) {
  a.Allow({"--login", "--password-stdin"});
  const std::string login = LoginCode(a);
  const std::string password = ReadPassword(a, in);
  auto store = TzpServerStore::Open(DataDir(a), TzpStoreOpen::kExisting);
  auto user = store->Org().FindUserByLogin(login);
  // An unknown login is a runtime error, which gives exit code 1.
  if (!user) throw std::runtime_error("no user with the login " + login);
  store->Org().SetPasswordHash(user->userID, HashPassword(password));
  out << "password changed for " << user->loginCode << '\n';
  return 0;
}

// The membership caps and what is kept for offline users.
void ServeKeptOptions(const Args& a, TzpServerConfig& c) {
  // A team needs at least 2 members; a contact group needs at least 1.
  if (auto v = a.Value("--max-team-members"))
    c.maxTeamMembers = size_t(Number("--max-team-members", *v, 2, kMaxMembers));
  if (auto v = a.Value("--max-group-members"))
    c.maxGroupMembers = size_t(Number("--max-group-members", *v, 1, kMaxMembers));
  // A picture travels whole in one frame.
  if (auto v = a.Value("--max-picture-mib"))
    c.kept.maxPictureBytes = size_t(
        Number("--max-picture-mib", *v, 1, int64_t(TzpServerConfig::kDefaultMaxFrameBytes / kMiB)) * kMiB);
  if (auto v = a.Value("--kept-per-user"))
    c.kept.recipientCount = Number("--kept-per-user", *v, 1, kMaxKeptCount);
  if (auto v = a.Value("--kept-mib-per-user"))
    c.kept.recipientBytes = Number("--kept-mib-per-user", *v, 1, kMaxKeptMiB) * kMiB;
  if (auto v = a.Value("--kept-per-sender"))
    c.kept.senderCount = Number("--kept-per-sender", *v, 1, kMaxKeptCount);
  if (auto v = a.Value("--kept-mib-per-sender"))
    c.kept.senderBytes = Number("--kept-mib-per-sender", *v, 1, kMaxKeptMiB) * kMiB;
  if (auto v = a.Value("--kept-days"))
    c.kept.retentionSeconds = Number("--kept-days", *v, 1, kMaxFileDays) * kSecondsPerDay;
}

int Serve(const Args& a, std::ostream& out) {
  // The kept and membership options are passed as the extra set, so serve accepts them too.
  a.Allow({"--listen", "--port", "--file-port", "--udp-port", "--recordset-format", "--idle-seconds",
           "--max-file-mib", "--quota-mib", "--file-days", "--legacy-file-login", "--directory-before-login",
           "--first-frame-seconds", "--login-seconds", "--max-output-mib", "--max-connections",
           "--max-connections-per-address"},
          kKeptValueOptions);
  TzpServerConfig c;
  c.dataDir = DataDir(a);
  if (auto v = a.Value("--listen")) c.listenAddress = *v;
  // 0 is accepted here; per the config, it makes the server pick a free port.
  if (auto v = a.Value("--port")) c.port = uint16_t(Number("--port", *v, 0, 65535));
  if (auto v = a.Value("--file-port")) c.filePort = uint16_t(Number("--file-port", *v, 0, 65535));
  if (auto v = a.Value("--udp-port")) c.udpPort = uint16_t(Number("--udp-port", *v, 0, 65535));
  if (auto v = a.Value("--idle-seconds"))
    c.idleTimeoutMs = uint32_t(Number("--idle-seconds", *v, 1, kMaxIdleSeconds)) * 1000;
  if (auto v = a.Value("--max-file-mib"))
    c.maxFileBytes = Number("--max-file-mib", *v, 1, kMaxFileMiB) * kMiB;
  if (auto v = a.Value("--quota-mib")) c.userQuotaBytes = Number("--quota-mib", *v, 1, kMaxQuotaMiB) * kMiB;
  if (auto v = a.Value("--file-days"))
    c.fileRetentionSeconds = Number("--file-days", *v, 1, kMaxFileDays) * kSecondsPerDay;
  ServeKeptOptions(a, c);
  c.legacyFileLogin = a.Has("--legacy-file-login");
  c.directoryBeforeLogin = a.Has("--directory-before-login");
  if (auto v = a.Value("--first-frame-seconds"))
    c.firstFrameTimeoutMs = uint32_t(Number("--first-frame-seconds", *v, 1, kMaxDeadlineSeconds)) * 1000;
  if (auto v = a.Value("--login-seconds"))
    c.loginTimeoutMs = uint32_t(Number("--login-seconds", *v, 1, kMaxDeadlineSeconds)) * 1000;
  if (auto v = a.Value("--max-output-mib"))
    c.maxQueuedOutputBytes = size_t(Number("--max-output-mib", *v, 1, kMaxOutputMiB)) * kMiB;
  if (auto v = a.Value("--max-connections"))
    c.maxConnections = uint32_t(Number("--max-connections", *v, 1, kMaxConnectionsCap));
  if (auto v = a.Value("--max-connections-per-address"))
    c.maxConnectionsPerAddress = uint32_t(Number("--max-connections-per-address", *v, 1, kMaxConnectionsCap));
  if (auto v = a.Value("--recordset-format")) {
    if (*v == "adtg") {
      c.recordsetFormat = TzpRecordsetFormat::Adtg;
    } else if (*v == "xml") {
      c.recordsetFormat = TzpRecordsetFormat::Xml;
    } else {
      throw UsageError("--recordset-format is adtg or xml");
    }
  }

  // The signals are taken by sigwait below; every thread started from here inherits the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // Without this mask, a SIGINT could go to a host thread, where the default action ends the
  // process before host.Stop runs.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  // Runs before the host is built, so the host gets any lowered caps.
  FitConnectionCaps(c);
  TzpServerHost host(c);
  host.Start();
  // The ports are read from the host rather than from c, so a port given as 0 shows as the port
  // actually bound.
  out << "listening " << c.listenAddress << ':' << host.Port() << '\n';
  out << "listening file " << c.listenAddress << ':' << host.FilePort() << '\n';
  // std::endl flushes, so a reader of the output sees all three lines while the process blocks
  // below.
  out << "listening udp " << c.listenAddress << ':' << host.UdpPort() << std::endl;
  int sig = 0;
  sigwait(&stopSignals, &sig);
  // Only SIGINT and SIGTERM are in the set, so anything other than SIGINT is SIGTERM.
  Log(std::string("stopping on ") + (sig == SIGINT ? "SIGINT" : "SIGTERM"));
  // After Stop returns, serve ends with exit code 0.
  host.Stop();
  return 0;
}

}  // namespace

// Nothing escapes as an exception. Any error becomes a message on err and a nonzero exit code.
int ServerMain(int argc, char** argv, std::istream& in, std::ostream& out, std::ostream& err) {
  try {
    const Args a = Parse(argc, argv);
    // --help wins even when a command is given. No words at all is a usage error.
    if (a.Has("--help") || a.words.empty()) {
      (a.Has("--help") ? out : err) << kUsage;
      return a.Has("--help") ? 0 : 2;
    }
    const std::string cmd = a.words[0];
    const std::string sub = a.words.size() > 1 ? a.words[1] : "";
    // depart and user need exactly a sub-command; every other command takes no extra word, so
    // 'init x' fails.
    const size_t wanted = cmd == "depart" || cmd == "user" ? 2 : 1;
    if (a.words.size() != wanted) throw UsageError("unexpected words after " + cmd);
    if (cmd == "init") return Init(a, out);
    if (cmd == "demo") return Demo(a, in, out);
    if (cmd == "depart" && sub == "add") return DepartAdd(a, out);
    if (cmd == "user" && sub == "add") return UserAdd(a, in, out);
    if (cmd == "passwd") return Passwd(a, in, out);
    if (cmd == "serve") return Serve(a, out);
    // Also reached by 'depart' or 'user' with a sub-command other than 'add'.
    throw UsageError("unknown command " + cmd + (sub.empty() ? "" : " " + sub));
  } catch (const UsageError& e) {
    err << "zprov-server: " << e.what() << '\n' << kUsage;
    return 2;
  } catch (const std::exception& e) {
    err << "zprov-server: " << e.what() << '\n';
    return 1;
  }
}

}  // namespace zpserver
