// beam-scan's shots flown by each lane engine against the scalar flight, on
// one thread and on all cores. Run with
//   build/release/bin/scan_bench --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true
// (one line). Counters: speedup, against the scalar flight on as many
// threads; efficiency, the rate on T threads over T times the rate on one;
// cpu_us_per_shot, the processor time of the whole process per shot.
// The engines run in the order scalar, portable, sse2, avx2, avx512, each on one thread
// first, so that every reference has been timed (its median over the
// repetitions so far) when a later benchmark needs it. Run/... times
// beam-scan's whole run of 20 000 shots (spread, engine, reorder window), as
// the shots command does, for the rate that it prints, and Run/short_10kV
// the same for 10^6 short flights, with the processor time they take outside
// the flight and on many threads against one; Run/.../outputs is
// a run of 100 000 shots on all cores writing its CSV rows and hit map into
// files, as --csv --svg do, and its counter over_bare the ratio of its time
// to the same run's without (above 1: the thread that hands the records on
// holds the workers back).
// CsvRow times one row of the CSV, CsvRowPrintf the same row through printf.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "experiments/shots/csv.h"
#include "experiments/shots/hit_map.h"
#include "experiments/shots/shots.h"
#include "physics/constants.h"
#include "physics/flight.h"
#include "physics/lanes.h"
#include "physics/models.h"
#include "physics/run_shot.h"
#include "random/mt19937_lazy.h"
#include "random/spread.h"
#include "run/run.h"

namespace {

/// A run of beam-scan's shots: its settings and how many shots are timed.
struct Setting {
  const char* name;
  double voltage;  ///< V
  double x;        ///< m
  double y;        ///< m
  std::int64_t count;
  ModelChoice model{};  ///< the flight's model; by default the console's
};

const Setting settings[] = {
    // beam-scan's default: 1000 V on the axis.
    {"axis_1000V", 1000, 0, 0, 2000},
    // Beams within the spread of the charge's own x and y: long flights of
    // very different lengths (250 000 steps on average), so that lanes retire
    // at different times; fewer of them, since they take 75 times as long.
    {"charge_1000V", 1000, chargePosition.x, chargePosition.y, 400},
    // The same axis in the other models, which the engines fly too.
    {"axis_1000V_relativistic", 1000, 0, 0, 2000, {false, true}},
    {"axis_1000V_landed", 1000, 0, 0, 2000, {true, false}},
    {"axis_1000V_relativistic_landed", 1000, 0, 0, 2000, {true, true}},
    // Short flights at 10 kV from (15, 15) cm, 234 steps each, where the time
    // outside the flight shows: the spread, the claims, the reorder window
    // and the hand-over of the records.
    {"short_10kV", 10000, 0.15, 0.15, 100000},
};

/// The setting of short flights, whose run Run/short_10kV times.
const Setting& shortFlights = settings[std::size(settings) - 1];

constexpr std::uint64_t runSeed = 1;

/// The shots of a setting, launched as beam-scan launches them, and their
/// scalar flights.
struct Shots {
  std::vector<LaneShot> shots;
  std::vector<Flight> flights;
  std::int64_t steps = 0;
};

const Shots& shotsOf(const Setting& setting) {
  static std::map<std::string, Shots> cache;
  Shots& shots = cache[setting.name];
  if (shots.shots.empty()) {
    for (std::int64_t k = 0; k < setting.count; ++k) {
      const RunShot launch =
          runShot(runSeed, k, setting.x, setting.y, setting.voltage, setting.model);
      const LaneShot shot{k, launch.launch.position, launch.launch.velocity};
      shots.shots.push_back(shot);
      shots.flights.push_back(fly({shot.position, shot.velocity}, {setting.model, FieldCharge{}}));
      shots.steps += shots.flights.back().steps;
    }
  }
  return shots;
}

/// One worker's feed: the next shot from a counter shared by all workers.
class CounterFeed : public ShotFeed {
 public:
  CounterFeed(const std::vector<LaneShot>& shots, std::atomic<std::size_t>& next,
              std::vector<Flight>& flights)
      : shots_(shots), next_(next), flights_(flights) {}

  bool next(LaneShot& shot) override {
    const std::size_t k = next_.fetch_add(1, std::memory_order_relaxed);
    if (k >= shots_.size()) {
      return false;
    }
    shot = shots_[k];
    return true;
  }
  void finish(std::int64_t index, const Flight& flight) override {
    flights_[static_cast<std::size_t>(index)] = flight;
  }

 private:
  const std::vector<LaneShot>& shots_;
  std::atomic<std::size_t>& next_;
  std::vector<Flight>& flights_;
};

/// Flies all shots with the engine on the threads.
void flyAll(const std::vector<LaneShot>& shots, LaneEngine engine, const ModelChoice& model,
            int threads, std::vector<Flight>& flights) {
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    CounterFeed feed(shots, next, flights);
    flyShots(feed, stepBudget, engine, model);
  };
  std::vector<std::thread> workers;
  for (int t = 1; t < threads; ++t) {
    workers.emplace_back(work);
  }
  work();
  for (std::thread& worker : workers) {
    worker.join();
  }
}

std::uint64_t bits(double value) {
  std::uint64_t b = 0;
  std::memcpy(&b, &value, sizeof b);
  return b;
}

bool sameBits(const Flight& a, const Flight& b) {
  const double da[] = {a.position.x, a.position.y, a.position.z,
                       a.velocity.x, a.velocity.y, a.velocity.z};
  const double db[] = {b.position.x, b.position.y, b.position.z,
                       b.velocity.x, b.velocity.y, b.velocity.z};
  for (std::size_t i = 0; i < std::size(da); ++i) {
    if (bits(da[i]) != bits(db[i])) {
      return false;
    }
  }
  return a.steps == b.steps && a.end == b.end;
}

/// Seconds per pass of a benchmark, by setting, engine and threads.
using PassTimes = std::map<std::tuple<std::string, LaneEngine, int>, std::vector<double>>;

/// Wall seconds per pass of each Flights benchmark so far.
PassTimes passSeconds;
/// Processor seconds of the whole process (every thread) per pass of each
/// Flights benchmark so far.
PassTimes passCpuSeconds;

/// The median seconds per pass of a benchmark timed before, or 0.
double medianPass(const PassTimes& times, const Setting& setting, LaneEngine engine, int threads) {
  const auto found = times.find({setting.name, engine, threads});
  if (found == times.end() || found->second.empty()) {
    return 0;
  }
  std::vector<double> sorted = found->second;
  std::sort(sorted.begin(), sorted.end());
  return sorted[(sorted.size() - 1) / 2];
}

double medianPass(const Setting& setting, LaneEngine engine, int threads) {
  return medianPass(passSeconds, setting, engine, threads);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[(values.size() - 1) / 2];
}

/// Processor seconds used by the whole process so far, all threads together.
double processCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

void Flights(benchmark::State& state, const Setting& setting, LaneEngine engine, int threads) {
  const Shots& shots = shotsOf(setting);
  std::vector<Flight> flights(shots.shots.size());
  double seconds = 0;
  double cpu = 0;
  for (auto _ : state) {
    const double startCpu = processCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    flyAll(shots.shots, engine, setting.model, threads, flights);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpu += processCpuSeconds() - startCpu;
    benchmark::DoNotOptimize(flights.data());
  }
  // The check after the timing: every flight on the bits of the scalar one.
  for (std::size_t k = 0; k < flights.size(); ++k) {
    if (!sameBits(flights[k], shots.flights[k])) {
      state.SkipWithError(("shot " + std::to_string(k) + " differs from fly").c_str());
      return;
    }
  }
  const auto iterations = static_cast<double>(state.iterations());
  const double perPass = seconds / iterations;
  passSeconds[{setting.name, engine, threads}].push_back(perPass);
  passCpuSeconds[{setting.name, engine, threads}].push_back(cpu / iterations);
  state.counters["shots/s"] = benchmark::Counter(
      static_cast<double>(shots.shots.size()) * iterations, benchmark::Counter::kIsRate);
  state.counters["steps/s"] = benchmark::Counter(static_cast<double>(shots.steps) * iterations,
                                                 benchmark::Counter::kIsRate);
  state.counters["lanes"] = laneCount(engine);
  state.counters["cpu_us_per_shot"] = 1e6 * medianPass(passCpuSeconds, setting, engine, threads) /
                                      static_cast<double>(shots.shots.size());
  if (const double scalar = medianPass(setting, LaneEngine::scalar, threads); scalar > 0) {
    state.counters["speedup"] = scalar / perPass;
  }
  if (const double single = medianPass(setting, engine, 1); single > 0 && threads > 1) {
    state.counters["efficiency"] = single / (threads * perPass);
  }
}

/// One beam spread drawn as the console program draws it, and the same with
/// the lazily twisted generator.
void Spread(benchmark::State& state) {
  std::uint32_t seed = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(applyBeamSpread({0, 0, 0}, beamSpreadSigma, ++seed));
  }
}
BENCHMARK(Spread);

void LazySpread(benchmark::State& state) {
  std::uint32_t seed = 0;
  for (auto _ : state) {
    LazyMt19937 generator(++seed);
    std::normal_distribution<double> spread(0, beamSpreadSigma);
    const double dx = spread(generator);
    const double dy = spread(generator);
    benchmark::DoNotOptimize(dx);
    benchmark::DoNotOptimize(dy);
  }
}
BENCHMARK(LazySpread);

/// Beam spreads drawn as beam-scan draws them, a block of shots at a time;
/// the time is per spread.
void Spreads(benchmark::State& state) {
  constexpr std::size_t block = 64;
  std::array<std::uint32_t, block> seeds{};
  std::array<Vector3d, block> spreads{};
  std::uint32_t seed = 0;
  for (auto _ : state) {
    for (std::uint32_t& s : seeds) {
      s = ++seed;
    }
    quickBeamSpreads({0, 0, 0}, beamSpreadSigma, seeds.data(), block, spreads.data());
    benchmark::DoNotOptimize(spreads.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * block));
  state.counters["per_spread"] =
      benchmark::Counter(static_cast<double>(state.iterations() * block),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(Spreads);

scan::ScanSettings runSettings(const Setting& setting, std::int64_t count) {
  scan::ScanSettings run;
  run.voltage = setting.voltage;
  run.x = setting.x;
  run.y = setting.y;
  run.count = count;
  run.seed = runSeed;
  return run;
}

/// beam-scan's run of shots with a sink that takes every record.
void fireBare(const scan::ScanSettings& run, int threads) {
  std::int64_t hits = 0;
  scan::fireShots(run, static_cast<unsigned>(threads),
                  [&](const scan::ShotRecord& shot) { hits += shot.hit ? 1 : 0; });
  benchmark::DoNotOptimize(hits);
}

/// The processor time that work takes, of the whole process (all threads).
double cpuSecondsOf(const std::function<void()>& work) {
  const double start = processCpuSeconds();
  work();
  return processCpuSeconds() - start;
}

/// beam-scan's run as the shots command makes it: each shot's spread, the
/// lane engine, the reorder window and a sink that takes every record, for
/// the shots per second that the command prints. Counters, from the
/// processor time of the whole process: cpu_us_per_shot; overhead_us_per_shot,
/// its excess over the bare flights of the setting's shots on one thread in
/// the same engine (as Flights flies them); and on more threads
/// cpu_over_one_thread, against the same run on one thread. Each pass makes
/// its references too, untimed: taken in turns, they see the same machine.
void Run(benchmark::State& state, const Setting& setting, int threads) {
  const scan::ScanSettings run = runSettings(setting, setting.count * 10);
  const Shots& bare = shotsOf(setting);
  const LaneEngine engine = selectedLaneEngine();
  std::vector<Flight> flights(bare.shots.size());
  const auto shots = static_cast<double>(run.count);
  std::vector<double> perShot;
  std::vector<double> overhead;
  std::vector<double> overOneThread;
  for (auto _ : state) {
    state.PauseTiming();
    const double flight =
        cpuSecondsOf([&] { flyAll(bare.shots, engine, setting.model, 1, flights); }) /
        static_cast<double>(bare.shots.size());
    const double oneThread = threads > 1 ? cpuSecondsOf([&] { fireBare(run, 1); }) : 0;
    state.ResumeTiming();
    const double cpu = cpuSecondsOf([&] { fireBare(run, threads); });
    perShot.push_back(cpu / shots);
    overhead.push_back(cpu / shots - flight);
    if (threads > 1) {
      overOneThread.push_back(cpu / oneThread);
    }
  }
  state.counters["shots/s"] = benchmark::Counter(shots * static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
  state.counters["cpu_us_per_shot"] = 1e6 * median(perShot);
  state.counters["overhead_us_per_shot"] = 1e6 * median(overhead);
  if (threads > 1) {
    state.counters["cpu_over_one_thread"] = median(overOneThread);
  }
}

/// The file a benchmark writes into, in the system's folder for them.
std::string scratchFile(const char* name) {
  const char* folder = std::getenv("TMPDIR");
  return std::string(folder != nullptr ? folder : "/tmp") + "/scan_bench_" + name;
}

/// The run with the shots command's --csv and --svg: the statistics, every
/// record's CSV row into a file and every hit into the hit map, which is
/// drawn into a file at the end.
void fireWithOutputs(const scan::ScanSettings& run, int threads, const std::string& csvPath,
                     const std::string& svgPath) {
  std::ofstream csv(csvPath);
  std::ofstream svg(svgPath);
  scan::writeCsvHeader(csv);
  scan::ShotStatistics statistics;
  scan::HitMapData hitMap;
  scan::fireShots(run, static_cast<unsigned>(threads), [&](const scan::ShotRecord& record) {
    statistics.add(record);
    scan::writeCsvRow(csv, record);
    if (record.hit) {
      hitMap.add(record.flight.position);
    }
  });
  scan::writeHitMap(svg, run, hitMap, statistics.summary());
}

double secondsOf(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/// The run with --csv --svg, timed; each pass also makes the same run
/// without outputs, untimed, for the ratio of the two (over_bare): taken in
/// turns, they see the same machine. Enough shots that the hit map holds a
/// density grid, as a long run's does, rather than every point.
void RunWithOutputs(benchmark::State& state, const Setting& setting, int threads) {
  const scan::ScanSettings run = runSettings(setting, setting.count * 50);
  const std::string csvPath = scratchFile("run.csv");
  const std::string svgPath = scratchFile("run.svg");
  std::vector<double> bare;
  std::vector<double> outputs;
  for (auto _ : state) {
    state.PauseTiming();
    bare.push_back(secondsOf([&] { fireBare(run, threads); }));
    state.ResumeTiming();
    outputs.push_back(secondsOf([&] { fireWithOutputs(run, threads, csvPath, svgPath); }));
  }
  std::remove(csvPath.c_str());
  std::remove(svgPath.c_str());
  state.counters["shots/s"] =
      benchmark::Counter(static_cast<double>(run.count) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
  state.counters["over_bare"] = median(outputs) / median(bare);
}

/// A run's records, for the CSV row benchmarks.
const std::vector<scan::ShotRecord>& runRecords() {
  static const std::vector<scan::ShotRecord> records = [] {
    std::vector<scan::ShotRecord> kept;
    scan::fireShots(runSettings(settings[0], settings[0].count * 10), 1,
                    [&](const scan::ShotRecord& record) { kept.push_back(record); });
    return kept;
  }();
  return records;
}

/// Writes a row for each record in turn into a file that discards them.
template <typename Write>
void CsvRows(benchmark::State& state, const Write& write) {
  const std::vector<scan::ShotRecord>& records = runRecords();
  std::ofstream out("/dev/null");
  std::size_t k = 0;
  for (auto _ : state) {
    write(out, records[k]);
    k = k + 1 < records.size() ? k + 1 : 0;
  }
  state.counters["rows/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void CsvRow(benchmark::State& state) { CsvRows(state, scan::writeCsvRow); }
BENCHMARK(CsvRow);

/// The row as printf writes it, to compare with.
void CsvRowPrintf(benchmark::State& state) {
  CsvRows(state, [](std::ostream& out, const scan::ShotRecord& record) {
    char row[320];
    const Vector3d& landing = record.flight.position;
    std::snprintf(row, sizeof row,
                  "%" PRId64 ",%" PRIu32 ",%.17g,%.17g,%d,%.17g,%.17g,%.17g,%" PRId64 ",%s\n",
                  record.index, record.seed, record.launchX, record.launchY, record.hit ? 1 : 0,
                  landing.x, landing.y, landing.z, record.flight.steps,
                  flightEndName(record.flight.end));
    out << row;
  });
}
BENCHMARK(CsvRowPrintf);

}  // namespace

int main(int argc, char** argv) {
  const int cores = static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
  for (const Setting& setting : settings) {
    for (const LaneEngine engine : supportedLaneEngines()) {
      for (const int threads : {1, cores}) {
        const std::string name = std::string("Flights/") + setting.name + "/" +
                                 laneEngineName(engine) + "/threads:" + std::to_string(threads);
        benchmark::RegisterBenchmark(name.c_str(), Flights, setting, engine, threads)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
  for (const Setting* setting : {&settings[0], &shortFlights}) {
    for (const int threads : {1, cores}) {
      const std::string name =
          std::string("Run/") + setting->name + "/threads:" + std::to_string(threads);
      benchmark::RegisterBenchmark(name.c_str(), Run, *setting, threads)
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  // On all cores, where the thread that hands the records on must keep up
  // with the most workers.
  const std::string outputs =
      std::string("Run/") + settings[0].name + "/outputs/threads:" + std::to_string(cores);
  benchmark::RegisterBenchmark(outputs.c_str(), RunWithOutputs, settings[0], cores)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
