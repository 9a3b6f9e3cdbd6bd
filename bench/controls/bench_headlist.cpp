// bench_controls: paints a 300 x 600 head list of 10,000 items (only the visible rows should be
// painted), scrolls through it page by page, resorts it and fills it again, also once a screen
// reader has seen some of its rows (with no screen reader listening, as offscreen); every figure
// is also given as a ratio to filling the same 300 x 600 image, measured in the same run.
#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "ZpControls/TzpResource.h"
#include "ZpControls/ZpIM/TzpHeadList.h"
#include "ZpControls/ZpSkinStyle.h"
#include "ZpGalleryData.h"

namespace {

constexpr int kPeople = 10000;
constexpr int kWidth = 300;
constexpr int kHeight = 600;
constexpr int kBatches = 7;

// Median over batches of the mean time per run, in microseconds.
double Measure(int runs, const std::function<void(int)>& body) {
  std::vector<double> perRun;
  int n = 0;
  for (int b = 0; b < kBatches; ++b) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i) body(n++);
    const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
    perRun.push_back(spent.count() / runs);
  }
  std::sort(perRun.begin(), perRun.end());
  return perRun[perRun.size() / 2];
}

void Report(const char* what, double us, double baseline) {
  std::printf("%-44s %10.1f us   %8.1f x fill\n", what, us, us / baseline);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ZpApplySkin(app);
  TzpResource::Instance().SetLoadPerUse(false);

  QImage canvas(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  const double fill = Measure(200, [&](int i) { canvas.fill(i % 2 ? Qt::white : Qt::black); });

  TzpHeadList list;
  const auto built = std::chrono::steady_clock::now();
  FillSampleOrganisation(list, kPeople);
  list.resize(kWidth, kHeight);
  list.show();
  const int height = list.ContentHeight();
  const std::chrono::duration<double, std::milli> fillTime = std::chrono::steady_clock::now() - built;
  std::printf("head list: %d items, content height %d px, built and sorted in %.1f ms\n", kPeople, height,
              fillTime.count());

  QWidget* view = list.viewport();
  view->render(&canvas);  // pictures load on first paint
  const double top = Measure(50, [&](int) { view->render(&canvas); });

  const int page = view->height();
  const int pages = height / page;
  const double scroll = Measure(50, [&](int i) {
    list.ScrollTo(0, (i % pages) * page);
    view->render(&canvas);
  });

  list.SetShowSmallPic(true);
  view->render(&canvas);
  const double small = Measure(50, [&](int i) {
    list.ScrollTo(0, (i * 7 % pages) * page);
    view->render(&canvas);
  });
  list.SetShowSmallPic(false);

  // Clearing and refilling the whole organisation, as a list frame does when the roster arrives.
  const double refill = Measure(3, [&](int) {
    list.Clear(false);
    FillSampleOrganisation(list, kPeople);
    list.RowCount();  // lays the rows out
  });

  // As above, after accessibility asked for the list and a screenful of its rows each time.
  const double refillSeen = Measure(3, [&](int) {
    QAccessibleInterface* acc = QAccessible::queryAccessibleInterface(&list);
    for (int i = 0; i < 20; ++i) acc->child(i);
    list.Clear(false);
    FillSampleOrganisation(list, kPeople);
    list.RowCount();  // lays the rows out
  });

  const double resort = Measure(5, [&](int i) {
    list.SetSortType(i % 2 ? stCaption : stIndex);
    list.RowCount();  // lays the rows out again
  });

  TzpResource perUse;
  TzpResource cached;
  cached.SetLoadPerUse(false);
  auto head = [](int i) { return QStringLiteral("HEAD.%1").arg(1 + i % 40); };
  const double loadPerUse = Measure(100, [&](int i) { perUse.GetPicture(head(i)); });
  const double loadCached = Measure(100, [&](int i) { cached.GetPicture(head(i)); });

  std::printf("\n%-44s %10.1f us\n", "baseline: fill a 300 x 600 image", fill);
  Report("full repaint at the top (large rows)", top, fill);
  Report("repaint after scrolling a page (large rows)", scroll, fill);
  Report("repaint at a scrolled place (small rows)", small, fill);
  Report("ReSort of 10,000 items + new layout", resort, fill);
  Report("Clear + fill 10,000 items + new layout", refill, fill);
  Report("  the same after 20 rows were read", refillSeen, fill);
  std::printf("(a screen reader listening: %s)\n", QAccessible::isActive() ? "yes" : "no");
  Report("skin picture, file opened per request", loadPerUse, fill);
  Report("skin picture, cached", loadCached, fill);
  std::printf("\ngoal: a full repaint under 8000 us -> %s\n",
              std::max({top, scroll, small}) < 8000 ? "met" : "MISSED");
  return 0;
}
