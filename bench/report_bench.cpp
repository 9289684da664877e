// Time to assemble and encode one full desktop report through a ready
// collector, the work the report route does per request.
#include <benchmark/benchmark.h>

#include "collect/collector.h"
#include "desktop_fixture.h"
#include "report/encode.h"

namespace fv {
namespace {

Collector& readyDesktopCollector() {
  static Collector* c = [] {
    auto* col = new Collector(desktopSources());
    col->refreshSlow(Context());
    col->refreshFast(Context());
    return col;
  }();
  return *c;
}

void BM_ReportAndEncode(benchmark::State& state) {
  Collector& c = readyDesktopCollector();
  size_t bytes = 0;
  for (auto _ : state) {
    std::string body = encodeReport(c.report());
    bytes = body.size();
    benchmark::DoNotOptimize(body);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReportAndEncode);

void BM_ReportOnly(benchmark::State& state) {
  Collector& c = readyDesktopCollector();
  for (auto _ : state) benchmark::DoNotOptimize(c.report());
}
BENCHMARK(BM_ReportOnly);

void BM_EncodeOnly(benchmark::State& state) {
  Report r = readyDesktopCollector().report();
  for (auto _ : state) benchmark::DoNotOptimize(encodeReport(r));
}
BENCHMARK(BM_EncodeOnly);

// Reports from several threads at once share the collector's read lock.
void BM_ReportAndEncodeParallel(benchmark::State& state) {
  Collector& c = readyDesktopCollector();
  for (auto _ : state) benchmark::DoNotOptimize(encodeReport(c.report()));
}
BENCHMARK(BM_ReportAndEncodeParallel)->Threads(2)->Threads(4);

}  // namespace
}  // namespace fv

BENCHMARK_MAIN();
