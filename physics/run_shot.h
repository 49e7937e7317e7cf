#pragma once

#include <cstdint>

#include "physics/flight.h"
#include "physics/models.h"

// Shot k of a run: the one rule by which beam-scan's commands and the page
// turn a run's seed and a shot's number into that shot's launch.

/// One shot of a run, ready to fly.
struct RunShot {
  std::uint32_t seed;  ///< the beam spread's seed, shotSeed(runSeed, index)
  Launch launch;       ///< from the aim point spread by the beam, along +z
};

/// The launch of a shot whose spread seed is seed, aimed at (x, y) on the
/// launch plane (m) at voltage (V): the beam's spread of the aim point drawn
/// from the seed (standard deviation beamSpreadSigma), then the launch from
/// there with the speed that the model gives.
Launch spreadLaunch(std::uint32_t seed, double x, double y, double voltage,
                    const ModelChoice& model = ModelChoice{});

/// Shot index of a run seeded with runSeed, aimed at (x, y) on the launch
/// plane (m) at voltage (V): its spread seed shotSeed(runSeed, index), and
/// spreadLaunch from it.
RunShot runShot(std::uint64_t runSeed, std::int64_t index, double x, double y, double voltage,
                const ModelChoice& model = ModelChoice{});

/// Shots first .. first + count - 1 of the run into shots[0 .. count - 1],
/// each runShot(runSeed, first + i, x, y, voltage, model) bit for bit, with
/// their spreads drawn several at a time (quickBeamSpreads).
void runShotBlock(std::uint64_t runSeed, std::int64_t first, std::int64_t count, double x, double y,
                  double voltage, const ModelChoice& model, RunShot* shots);
