// Speed of the electron's flight. Run with
//   build/release/bin/flight_bench --benchmark_repetitions=10
//       --benchmark_report_aggregates_only=true
// (one line) and compare the medians of WorstShot and PlainWorstShot, and of
// WorstShot and TracedWorstShot. For a change to the field or the integrator,
//   build/release/bin/flight_bench --benchmark_filter=FineSweep
// flies the fine sweep around the charge, and fails if a flight spends its
// budget.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "physics/constants.h"
#include "physics/flight.h"
#include "physics/trace.h"
#include "plain_flight.h"
#include "support/charge_sweep.h"

namespace {

constexpr double chargeX = chargePosition.x;
constexpr double chargeY = chargePosition.y;

void reportSteps(benchmark::State& state, std::int64_t stepsPerShot) {
  state.counters["steps/s"] = benchmark::Counter(
      static_cast<double>(stepsPerShot) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
  state.counters["steps"] = static_cast<double>(stepsPerShot);
}

void ElectricAcceleration(benchmark::State& state) {
  Vector3d r(0.01, -0.02, -5);
  for (auto _ : state) {
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(electricAcceleration(r));
  }
}
BENCHMARK(ElectricAcceleration);

void IntegrationStep(benchmark::State& state) {
  Vector3d rel(-0.05, 0.02, -9.9);
  Vector3d velocity(0, 0, launchSpeed(1000));
  for (auto _ : state) {
    integrationStep(rel, velocity);
    benchmark::DoNotOptimize(rel);
    benchmark::DoNotOptimize(velocity);
    if (rel.z > 0) {  // start over before the electron leaves the field
      rel = Vector3d(-0.05, 0.02, -9.9);
      velocity = Vector3d(0, 0, launchSpeed(1000));
    }
  }
  reportSteps(state, 1);
}
BENCHMARK(IntegrationStep);

/// Times the flight function fire from (x, y) at voltage. A template
/// argument, so that the call is known at compile time and inlines alike for
/// the real and the plain flight.
template <auto fire>
void timeShots(benchmark::State& state, double x, double y, double voltage) {
  std::int64_t steps = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(x);
    const auto flight = fire(x, y, voltage, stepBudget);
    benchmark::DoNotOptimize(flight);
    steps = flight.steps;
  }
  reportSteps(state, steps);
}

/// The console's shot: launchElectron in the console's charge.
Flight consoleShot(double x, double y, double voltage, std::int32_t budget) {
  return launchElectron(x, y, voltage, budget);
}
/// The same shot in the field of a charge given as a value at run time (here
/// the console's own, so that it flies the same steps).
Flight chargedShot(double x, double y, double voltage, std::int32_t budget) {
  static const FieldCharge charge{};
  benchmark::DoNotOptimize(&charge);
  return fly(launch(x, y, voltage), {ModelChoice{}, charge, budget});
}

void TypicalShot(benchmark::State& state) { timeShots<consoleShot>(state, 0, 0, 1000); }
void PlainTypicalShot(benchmark::State& state) { timeShots<plainFlight>(state, 0, 0, 1000); }
void WorstShot(benchmark::State& state) { timeShots<consoleShot>(state, chargeX, chargeY, 10000); }
void WorstShotInAGivenCharge(benchmark::State& state) {
  timeShots<chargedShot>(state, chargeX, chargeY, 10000);
}
void PlainWorstShot(benchmark::State& state) {
  timeShots<plainFlight>(state, chargeX, chargeY, 10000);
}
/// The flight with its path recorded, as beam-scan trace flies it.
Flight tracedShot(double x, double y, double voltage, std::int32_t budget) {
  return traceLaunch(x, y, voltage, budget).flight;
}
void TracedWorstShot(benchmark::State& state) {
  timeShots<tracedShot>(state, chargeX, chargeY, 10000);
}
BENCHMARK(TypicalShot);
BENCHMARK(PlainTypicalShot);
BENCHMARK(WorstShot)->Unit(benchmark::kMillisecond);
BENCHMARK(WorstShotInAGivenCharge)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainWorstShot)->Unit(benchmark::kMillisecond);
BENCHMARK(TracedWorstShot)->Unit(benchmark::kMillisecond);

/// Whether the fine sweep met a flight that spent its budget.
bool sweepSpentABudget = false;

/// Every flight of a fine grid around the charge, 21 × 21 beams 0.3 mm apart
/// at 17 voltages from 1 to 10000 V, each of which must end at the detector
/// plane or the escape radius: the first that spends its budget ends the run
/// with its settings, and the program fails.
void FineSweepNearTheCharge(benchmark::State& state) {
  constexpr int halfSteps = 10;
  constexpr double spacing = 0.0003;  // m
  constexpr int voltagesPerDecade = 4;
  std::int64_t flights = 0;
  for (auto _ : state) {
    flights = 0;
    forBeamsAroundTheCharge(halfSteps, spacing, voltagesPerDecade,
                            [&](double x, double y, double voltage) {
                              const Flight flight = launchElectron(x, y, voltage, stepBudget);
                              if (flight.end == FlightEnd::budgetSpent && !sweepSpentABudget) {
                                sweepSpentABudget = true;
                                std::fprintf(stderr,
                                             "the flight from (%.17g, %.17g) m at %.17g V "
                                             "spends its budget\n",
                                             x, y, voltage);
                              }
                              ++flights;
                            });
  }
  if (sweepSpentABudget) {
    state.SkipWithError("a flight spent its budget");
  }
  state.counters["flights"] = static_cast<double>(flights);
}
BENCHMARK(FineSweepNearTheCharge)->Iterations(1)->Unit(benchmark::kSecond);

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

/// The yardstick is only fair if it computes the same flight.
bool plainLoopAgrees() {
  for (const double voltage : {1.0, 1000.0, 10000.0}) {
    const Flight real = launchElectron(chargeX, chargeY, voltage, stepBudget);
    const PlainFlight plain = plainFlight(chargeX, chargeY, voltage, stepBudget);
    const Flight axis = launchElectron(0, 0, voltage, stepBudget);
    const PlainFlight plainAxis = plainFlight(0, 0, voltage, stepBudget);
    if (real.steps != plain.steps || !sameBits(real.position.z, plain.z) ||
        axis.steps != plainAxis.steps || !sameBits(axis.position.x, plainAxis.x) ||
        !sameBits(axis.position.y, plainAxis.y) || !sameBits(axis.velocity.z, plainAxis.vz)) {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (!plainLoopAgrees()) {
    std::fputs("the plain loop does not reproduce the flight bit for bit\n", stderr);
    return EXIT_FAILURE;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return EXIT_FAILURE;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return sweepSpentABudget ? EXIT_FAILURE : EXIT_SUCCESS;
}
