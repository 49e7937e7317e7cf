// beam-scan locate's fit on 1000 measurements, on one core: as a plan of 50
// settings of 20 shots (how a class fires), and as 1000 shots at 1000
// different aims (the most work 1000 measurements can make). The shots are
// flown with the beam's spread once, outside the timing; each iteration
// gathers them by setting and fits, from every start. Run with
//   build/release/bin/locate_bench --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "experiments/locate/locate_fit.h"
#include "experiments/shots/shots.h"
#include "physics/mystery.h"

namespace {

/// 1000 shots at aims spread across the middle of the window and voltages
/// from 30 V to 3 kV: settings of shotsPerSetting shots each.
std::vector<scan::Measurement> measurements(int shotsPerSetting, const FieldCharge& charge) {
  constexpr int total = 1000;
  const double voltages[] = {30, 100, 300, 1000, 3000};
  std::vector<scan::Measurement> shots;
  const int settingCount = total / shotsPerSetting;
  for (int s = 0; s < settingCount; ++s) {
    scan::ScanSettings settings;
    settings.voltage = voltages[s % 5];
    // A spiral of aims out to 15 cm.
    const double radius = 0.15 * (s + 1) / settingCount;  // m
    settings.x = radius * std::cos(2.4 * s);
    settings.y = radius * std::sin(2.4 * s);
    settings.seed = static_cast<std::uint64_t>(s);
    settings.charge = charge;
    for (int k = 0; k < shotsPerSetting; ++k) {
      const scan::ShotRecord record = scan::fireShot(settings, k);
      scan::Measurement m;
      m.voltage = settings.voltage;
      m.aimX = settings.x * 100;
      m.aimY = settings.y * 100;
      m.detected = record.hit;
      m.landingX = record.flight.position.x * 100;
      m.landingY = record.flight.position.y * 100;
      shots.push_back(m);
    }
  }
  return shots;
}

void locate(benchmark::State& state) {
  const std::vector<scan::Measurement> shots =
      measurements(static_cast<int>(state.range(0)), mysteryCharge(7));
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop's own idiom
    scan::LocateData data;
    for (const scan::Measurement& m : shots) {
      data.add(m, 0);
    }
    const scan::LocateFit fit = scan::locateCharge(data, scan::LocateModel{});
    benchmark::DoNotOptimize(fit.estimate);
    const scan::NextShot next = scan::nextShot(scan::LocateModel{}, fit);
    benchmark::DoNotOptimize(next.voltage);
  }
  state.counters["measurements"] = static_cast<double>(shots.size());
}

}  // namespace

BENCHMARK(locate)->Arg(20)->Arg(1)->ArgName("shots_per_setting")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
