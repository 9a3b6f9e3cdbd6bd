// bench_lists: the organisation tab over real model managers and a 1,000-department /
// 10,000-user organisation.
// 1. From the 157 reply to a painted list: decode + load with a TfamCompany subscribed before
//    (as the main window subscribes before login) and shown at the main window's list size, then
//    the list's deferred layout and its paint; also with the four tabs of TfamMain. Baseline: the
//    same decode + load with no frame.
// 2. A presence storm: 1,000 status changes of distinct users, alternately going offline and
//    coming online, with the four tabs subscribed and shown and the organisation in front: back to
//    back then the repaint they cause, and spread over one second (one change a millisecond, each
//    in its own event-loop turn). Baseline: the same calls with no frame (spread: the same turns,
//    whose waking and event loop cost the same with no frame). Offline users shown (rows turn grey;
//    the setting left at its default, as for a user who never chose) and hidden (rows leave and come
//    back; the setting stored), rows in arrival order and by index.
// Each repeat gets fresh managers and fresh frames, made outside the time. `bench_lists storm` runs
// the storm alone (for a profiler).
#include <time.h>

#include <QApplication>
#include <QEvent>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ZpBenchOrganisation.h"
#include "ZpControls/TzpTabCtrl.h"
#include "ZpControls/ZpSkinStyle.h"
#include "foundation/TzpNetPacketAllocator.h"
#include "lists/TfamCompany.h"
#include "lists/TfamMain.h"
#include "model/TzpContactMgr.h"
#include "model/TzpDepartMgr.h"
#include "model/TzpTeamMgr.h"
#include "model/TzpUserMgr.h"
#include "model/ZpOrganisation.h"
#include "ports/TzpUiPorts.h"
#include "storage/TzpClientParams.h"

namespace {

using namespace zpbench;

// The main window's list area (TfamMain adds its tab bar above it).
constexpr int kListWidth = 288;
constexpr int kListHeight = 400;
constexpr int kLoadRepeats = 11;
constexpr int kStormRepeats = 9;
constexpr int kSpreadRepeats = 5;
constexpr auto kSpreadInterval = std::chrono::microseconds(1000);
constexpr int kStormChanges = 1000;
constexpr double kGoalMs = 100.0;
// Contact groups, their members and recent contacts; teams of the logged-in user.
constexpr int kContactGroups = 5;
constexpr int kMembersPerGroup = 40;
constexpr int kLastContacts = 20;
constexpr int kTeams = 10;
constexpr int kMembersPerTeam = 8;

// CPU time of the calling thread.
double ThreadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Counts the paint events a widget receives.
class ZpPaintCounter : public QObject {
 public:
  explicit ZpPaintCounter(QWidget* target) : QObject(target) { target->installEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++count;
    return false;
  }
};

// Runs what is pending (the list's queued layout, the update requests) and makes sure `view` was
// painted at least once since `before` paints.
void PaintPending(QWidget* view, const ZpPaintCounter& paints, int before) {
  QCoreApplication::processEvents();
  if (paints.count == before) view->repaint();
}

// One client's four model managers, made anew for every repeat as at login.
struct ZpBenchModels {
  ZpBenchModels(ZpBenchClientData& client, TzpPacketSender& sender, TzpUiPorts& ui)
      : departs(client.data),
        users(departs, client.globals, sender, ui),
        contacts(client.data, sender),
        teams(client.data, sender, ui),
        models{departs, users, contacts, teams},
        ctx(models, client.data, client.globals) {}

  TzpDepartMgr departs;
  TzpUserMgr users;
  TzpContactMgr contacts;
  TzpTeamMgr teams;
  ZpModels models;
  ZpListContext ctx;
};

// A received packet of `command` holding `blocks` as compressed ADTG datasets.
TzpRef<TzpNetPacket> DataPacket(ZpCommand command, std::initializer_list<const TzpDataSet*> blocks) {
  auto p = TzpRef<TzpNetPacket>::Adopt(new TzpNetPacket(nullptr, kDefaultChunkSize));
  p->SetCommand(Code(command));
  p->BeginWrite(1);
  for (const TzpDataSet* ds : blocks) TzpCompress::WriteDataSet(*p, *ds, TzpRecordsetFormat::Adtg);
  p->Finish();
  return p;
}

// An empty table of these columns.
TzpDataSet Table(std::initializer_list<std::pair<const char*, TzpColumnType>> columns) {
  TzpDataSet ds;
  for (const auto& [name, type] : columns) ds.AddColumn(Col(name, type));
  return ds;
}

// Contact groups of users spread over the organisation, with recent contacts (401).
TzpRef<TzpNetPacket> ContactPacket(const TzpUserVector& users) {
  using C = TzpColumnType;
  using V = TzpFieldValue;
  TzpDataSet groups = Table({{"groupID", C::WStr}, {"groupName", C::WStr}, {"sortIndex", C::I4}});
  TzpDataSet members =
      Table({{"memberID", C::WStr}, {"groupID", C::WStr}, {"userID", C::WStr}, {"sortIndex", C::I4}});
  TzpDataSet lasts = Table({{"userID", C::WStr}, {"lastTime", C::Date}});
  const size_t stride = users.size() / (kContactGroups * kMembersPerGroup);
  size_t next = 3;
  for (int g = 0; g < kContactGroups; ++g) {
    const std::string groupID = "g" + std::to_string(g);
    groups.AppendRow({V::Text(groupID), V::Text("分组" + std::to_string(g)), V::Int(g)});
    for (int m = 0; m < kMembersPerGroup; ++m, next += stride)
      members.AppendRow(
          {V::Text(NewGuidText()), V::Text(groupID), V::Text(users[next % users.size()]->userID), V::Int(m)});
  }
  for (int i = 0; i < kLastContacts; ++i)
    lasts.AppendRow({V::Text(users[size_t(i) * 97 % users.size()]->userID), V::Float(45000.0 + i)});
  return DataPacket(ZpCommand::cmdContactData, {&groups, &members, &lasts});
}

// The logged-in user's teams (351).
TzpRef<TzpNetPacket> TeamPacket(const TzpUserVector& users, const std::string& me) {
  using C = TzpColumnType;
  using V = TzpFieldValue;
  TzpDataSet teams =
      Table({{"teamID", C::WStr}, {"teamName", C::WStr}, {"remark", C::WStr}, {"lastTime", C::Date}});
  TzpDataSet members = Table({{"teamID", C::WStr}, {"userID", C::WStr}, {"sortIndex", C::I4}});
  for (int t = 0; t < kTeams; ++t) {
    const std::string teamID = NewGuidText();
    teams.AppendRow(
        {V::Text(teamID), V::Text("讨论组" + std::to_string(t)), V::Null(), V::Float(45000.0 + t)});
    members.AppendRow({V::Text(teamID), V::Text(me), V::Int(0)});
    for (int m = 1; m < kMembersPerTeam; ++m)
      members.AppendRow(
          {V::Text(teamID), V::Text(users[size_t(t * 131 + m * 17) % users.size()]->userID), V::Int(m)});
  }
  return DataPacket(ZpCommand::cmdTeamList, {&teams, &members});
}

// kStormChanges distinct users, spread over the organisation, alternately an online one going
// offline and an offline one coming online.
struct ZpStatusChange {
  std::string userID;
  uint8_t status;
};
std::vector<ZpStatusChange> StormChanges(const TzpUserVector& users, const std::string& me) {
  std::vector<const TzpUser*> online, offline;
  for (const TzpUser* u : users) {
    if (u->userID == me) continue;
    if (u->status == usOnline) online.push_back(u);
    if (u->status == usOffline) offline.push_back(u);
  }
  const size_t half = kStormChanges / 2;
  std::vector<ZpStatusChange> changes;
  for (size_t i = 0; i < half; ++i) {
    changes.push_back({online[i * online.size() / half]->userID, usOffline});
    changes.push_back({offline[i * offline.size() / half]->userID, usOnline});
  }
  return changes;
}

void Row(const char* what, const Timing& t) {
  std::printf("  %-46s best %7.2f ms  median %7.2f ms\n", what, t.best, t.median);
}

void Difference(const char* what, const Timing& t, const Timing& base) {
  std::printf("  %-46s best %7.2f ms  median %7.2f ms  x%.2f of baseline\n", what, t.best - base.best,
              t.median - base.median, t.median / base.median);
}

void Verdict(const char* what, double ms) {
  std::printf("  goal: %s <= %.0f ms: %s\n", what, kGoalMs, ms <= kGoalMs ? "met" : "NOT met");
}

// The offscreen platform warns on every top-level window; everything else goes through.
QtMessageHandler defaultHandler = nullptr;
void DropSizeHintWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtWarningMsg && text.contains(QLatin1String("propagateSizeHints"))) return;
  defaultHandler(type, context, text);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  defaultHandler = qInstallMessageHandler(DropSizeHintWarnings);
  ZpApplySkin(app);

  // One client database per show-offline setting: shown stays at its default, hidden is stored.
  ZpBenchClientData shownClient("bench");
  ZpBenchClientData hiddenClient("bench");
  auto clientFor = [&](bool showOffline) -> ZpBenchClientData& {
    return showOffline ? shownClient : hiddenClient;
  };
  ZpDroppingSender sender;
  TzpUiPorts ui;
  TzpLockMgr locks;
  TzpNetPacketAllocator alloc(&locks);
  std::vector<std::string> departIDs;
  TzpNetPacket* packet = alloc.Get();
  WriteOrganisation(*packet, departIDs);
  TzpDataSet scratch;
  TzpCompress reader;
  auto load = [&](ZpBenchModels& m) {
    packet->ParseHeader();
    LoadOrganisation(*packet, scratch, reader, m.departs, m.users);
  };

  // The logged-in user is one of the organisation (user 1, online): the lists leave it out.
  std::string me;
  std::vector<ZpStatusChange> storm;
  TzpRef<TzpNetPacket> contactPacket, teamPacket;
  {
    ZpBenchModels m(shownClient, sender, ui);
    load(m);
    me = m.users.Users()[1]->userID;
    storm = StormChanges(m.users.Users(), me);
    contactPacket = ContactPacket(m.users.Users());
    teamPacket = TeamPacket(m.users.Users(), me);
  }
  shownClient.globals.SetUserID(me);
  hiddenClient.globals.SetUserID(me);
  hiddenClient.data.Set(zpParam::kCompanyShowOffline, false);
  std::printf("organisation: %d departments, %d users, packet %zu bytes; lists %d x %d px\n", kDeparts,
              kUsers, packet->Size(), kListWidth, kListHeight);

  // Managers are deleted after the frames that watch them.
  std::unique_ptr<ZpBenchModels> models;
  std::unique_ptr<TfamCompany> company;
  std::unique_ptr<TfamMain> main;
  // The organisation list's viewport and its paints since the frame was made ready.
  QWidget* view = nullptr;
  ZpPaintCounter* paints = nullptr;
  int paintsBefore = 0;
  auto reset = [&](ZpBenchClientData& client) {
    company.reset();
    main.reset();
    view = nullptr;
    paints = nullptr;
    models = std::make_unique<ZpBenchModels>(client, sender, ui);
  };
  auto watchPaints = [&](TfamCompany* frame) {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    if (!paints) {
      view = frame->List()->viewport();
      paints = new ZpPaintCounter(view);
    }
    paintsBefore = paints->count;
  };
  // The organisation list alone, subscribed and shown before the load.
  auto newCompany = [&](ZpBenchClientData& client) {
    reset(client);
    company = std::make_unique<TfamCompany>(models->ctx, false, nullptr);
    company->resize(kListWidth, kListHeight);
    company->Subscribe();
    company->LoadSettings();
    company->show();
    watchPaints(company.get());
  };
  // The four tabs with the organisation in front, subscribed and shown before the load.
  auto newMain = [&](ZpBenchClientData& client) {
    reset(client);
    main = std::make_unique<TfamMain>(models->ctx, nullptr);
    main->resize(kListWidth, kListHeight + main->Tabs()->sizeHint().height());
    main->Tabs()->SetTabIndex(TfamMain::kCompany);
    main->Subscribe();
    main->LoadSettings();
    main->show();
    watchPaints(main->Company());
  };
  auto loadAll = [&] {
    load(*models);
    contactPacket->ParseHeader();
    models->contacts.LoadFromPacket(*contactPacket, scratch, reader);
    teamPacket->ParseHeader();
    models->teams.OnTeamList(*teamPacket, scratch, reader);
  };
  auto painted = [&] { return paints->count > paintsBefore; };
  const bool stormOnly = argc > 1 && std::string(argv[1]) == "storm";

  // ---- 1. the 157 reply to a painted organisation list ----
  for (bool showOffline : {true, false}) {
    if (stormOnly) break;
    ZpBenchClientData& client = clientFor(showOffline);
    auto loadAndPaint = [&] {
      load(*models);
      PaintPending(view, *paints, paintsBefore);
    };
    const Timing base = Measure(
        kLoadRepeats, [&] { load(*models); }, [&] { reset(client); });
    const Timing alone = Measure(kLoadRepeats, loadAndPaint, [&] { newCompany(client); });
    if (!company->List()->GetItem(storm.front().userID) || !painted()) {
      std::fprintf(stderr, "the organisation list was not filled and painted\n");
      return 1;
    }
    const int height = company->List()->ContentHeight();
    const Timing tabs = Measure(kLoadRepeats, loadAndPaint, [&] { newMain(client); });
    std::printf("\n1. 157 reply to the painted organisation list, offline users %s (%d px of rows)\n",
                showOffline ? "shown" : "hidden", height);
    Row("decode + load, no frame (baseline)", base);
    Row("decode + load + TfamCompany layout + paint", alone);
    Difference("the list's own cost (difference)", alone, base);
    Row("the same with the four tabs of TfamMain", tabs);
    Verdict("org list painted after the reply (median)", alone.median);
  }

  // ---- 2. presence storm ----
  std::printf("\n2. presence storm: %d status changes of distinct users; four tabs, organisation in front\n",
              kStormChanges);
  for (TzpSortType sort : {stNone, stIndex}) {
    for (bool showOffline : {true, false}) {
      ZpBenchClientData& client = clientFor(showOffline);
      client.data.Set(zpParam::kCompanySortType, int32_t(sort));
      auto prepare = [&] {
        newMain(client);
        loadAll();
        watchPaints(main->Company());
      };
      auto applyAll = [&] {
        for (const ZpStatusChange& c : storm) models->users.ApplyUserStatus(c.userID, c.status);
      };
      const Timing base = Measure(kStormRepeats, applyAll, [&] {
        reset(client);
        loadAll();
      });
      std::vector<double> callsMs;
      const Timing batched = Measure(
          kStormRepeats,
          [&] {
            const auto t0 = std::chrono::steady_clock::now();
            applyAll();
            callsMs.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            PaintPending(view, *paints, paintsBefore);
          },
          prepare);
      const int batchedPaints = paints->count - paintsBefore;

      // One change a millisecond, each in its own event-loop turn: the UI thread's busy time
      // is its CPU time over the turns, the final paint included (other processes on the machine
      // do not count).
      auto spreadOut = [&](bool frames) {
        std::vector<double> ms;
        for (int r = 0; r < kSpreadRepeats; ++r) {
          if (frames) {
            prepare();
          } else {
            reset(client);
            loadAll();
          }
          const double cpu0 = ThreadCpuMs();
          auto next = std::chrono::steady_clock::now();
          for (const ZpStatusChange& c : storm) {
            next += kSpreadInterval;
            std::this_thread::sleep_until(next);
            models->users.ApplyUserStatus(c.userID, c.status);
            QCoreApplication::processEvents();
          }
          if (frames) PaintPending(view, *paints, paintsBefore);
          ms.push_back(ThreadCpuMs() - cpu0);
        }
        return Summarise(ms);
      };
      const Timing spreadBase = spreadOut(false);
      const Timing spread = spreadOut(true);
      const int spreadPaints = paints->count - paintsBefore;

      std::printf("\n  offline users %s, rows %s\n",
                  showOffline ? "shown (rows turn grey)" : "hidden (rows leave and return)",
                  sort == stNone ? "in arrival order (default)" : "by index");
      Row("1,000 ApplyUserStatus, no frame (baseline)", base);
      Row("back to back + events + paint (UI busy)", batched);
      std::printf("  %-46s median %7.2f ms, then %d paint\n", "  of which the calls",
                  Summarise(callsMs).median, batchedPaints);
      Difference("the frames' own cost (difference)", batched, base);
      Verdict("1,000 changes + repaint (median)", batched.median);
      Row("spread over 1 s, no frame (baseline)", spreadBase);
      Row("spread over 1 s, UI thread CPU in the turns", spread);
      std::printf("  %-46s %d paints\n", "", spreadPaints);
      Verdict("1,000 changes spread over 1 s (median)", spread.median);
    }
  }
  main.reset();
  company.reset();
  models.reset();
  packet->Release();
  return 0;
}
