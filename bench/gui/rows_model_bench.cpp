// The window's rows for a large list: the memory the table's model holds for
// ROWS listed files (1,000,000 by default) before and after a run reported
// every row, and the time to sort them by name (the table's default order)
// and to filter them, with the model and the filter the window uses. For
// comparison, the same row texts as a std::string each, as the model once
// kept them. No files are made: the paths are named, not read.
// Usage: rows_model_bench [rows]
#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/run_rows_filter.h"
#include "app/run_rows_model.h"
#include "engine/collect_files.h"

namespace {

// The resident memory now, in bytes (/proc/self/statm counts pages).
long long ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  long long pages = 0;
  long long resident = 0;
  statm >> pages >> resident;
  return resident * 4096;
}

long long PeakBytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss * 1024LL;
}

double Megabytes(long long bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

void Report(const char* stage, long long before, double milliseconds = -1) {
  const long long now = ResidentBytes();
  std::printf("| %s | %.1f | %.1f | %s |\n", stage, Megabytes(now), Megabytes(now - before),
              milliseconds < 0 ? "" : std::to_string(static_cast<long long>(milliseconds)).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int rows = argc > 1 ? std::atoi(argv[1]) : 1'000'000;
  if (rows <= 0) {
    std::fprintf(stderr, "usage: rows_model_bench [rows]\n");
    return 2;
  }
  // Folders of 500 names, as a camera's card or a library's months give.
  dorvane::PathStore store;
  store.reserve(static_cast<std::size_t>(rows));
  char path[64];
  for (int i = 0; i < rows; ++i) {
    std::snprintf(path, sizeof path, "/home/user/Pictures/d%04d/IMG_%04d.jpg", i / 500, i % 500);
    store.push_back(path);
  }
  dorvane::TargetPathList list;
  list.Merge(std::move(store));
  list.ReleaseIndex();
  const long long start = ResidentBytes();
  std::printf("rows_model_bench: %d rows, the list's paths %.1f MB\n\n", rows,
              Megabytes(static_cast<long long>(list.Paths().HeldBytes())));
  std::printf(
      "| stage | resident (MB) | added by the rows (MB) | time (ms) |\n|---|---:|---:|---:|\n");

  dorvane::RunRowsModel model(list);
  model.ListGrew(0);
  Report("listed", start);

  dorvane::RunRowsFilter shown(model);
  QElapsedTimer timer;
  timer.start();
  shown.sort(dorvane::RunRowsModel::kName, Qt::AscendingOrder);
  Report("sorted by name (natural order)", start, static_cast<double>(timer.elapsed()));

  model.BeginRun(false);
  for (int i = 0; i < rows; ++i) {
    std::string row(list[i]);
    row += "\t2008/05/30 15:56:01";
    model.Reported(i, std::move(row), dorvane::StampOutcome::kSet, false);
  }
  model.EndRun();
  Report("every row reported by a run", start);

  timer.restart();
  shown.SetNameText(QStringLiteral("IMG_0042"));
  Report("filtered by a name", start, static_cast<double>(timer.elapsed()));
  const int found = shown.rowCount();
  shown.SetNameText(QString());
  std::printf("\n(%d rows hold the name; peak resident %.1f MB)\n", found, Megabytes(PeakBytes()));

  // The row texts as a std::string each, beside the model.
  const long long before = ResidentBytes();
  std::vector<std::string> texts;
  texts.reserve(static_cast<std::size_t>(rows));
  for (int i = 0; i < rows; ++i) {
    std::string& row = texts.emplace_back(list[i]);
    row += "\t2008/05/30 15:56:01";
  }
  std::printf("the same row texts as a std::string each: %.1f MB\n",
              Megabytes(ResidentBytes() - before));
  return 0;
}
