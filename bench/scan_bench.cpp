// Shots per second of beam-scan's thread pool against the number of threads.
// Run with
//   build/release/bin/scan_bench --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true
// (one line); the parallel efficiency at T threads is the rate at T divided
// by T times the rate at one thread.

#include <benchmark/benchmark.h>

#include <thread>

#include "scan/run.h"

namespace {

void Scan(benchmark::State& state) {
  scan::ScanSettings settings;
  settings.voltage = 1000;
  settings.count = 1200;
  settings.seed = 1;
  const auto threads = static_cast<unsigned>(state.range(0));
  for (auto _ : state) {
    std::int64_t hits = 0;
    scan::fireShots(settings, threads, [&](const scan::ShotRecord& shot) { hits += shot.hit; });
    benchmark::DoNotOptimize(hits);
  }
  state.counters["shots/s"] = benchmark::Counter(
      static_cast<double>(settings.count) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}

void threadCounts(benchmark::internal::Benchmark* benchmark) {
  const int cores = static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
  for (int threads = 1; threads < cores; threads *= 2) {
    benchmark->Arg(threads);
  }
  benchmark->Arg(cores);
}

BENCHMARK(Scan)->Apply(threadCounts)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
