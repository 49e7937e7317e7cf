#pragma once

// A shot flown in one of the page's workers, as the numbers that carry it to
// the page: every field of its record, each a double, so that the page adds
// the very bits that the worker computed.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "physics/flight.h"
#include "physics/lanes.h"
#include "physics/models.h"
#include "physics/run_shot.h"

namespace flown {

/// Numbers per shot: seed, launch x and y, position, velocity, steps, end.
constexpr std::size_t width = 11;

/// Appends shot (its spread seed, launch position (m) and flight) to out.
inline void pack(std::vector<double>& out, std::uint32_t seed, double launchX, double launchY,
                 const Flight& flight) {
  out.insert(out.end(),
             {static_cast<double>(seed), launchX, launchY, flight.position.x, flight.position.y,
              flight.position.z, flight.velocity.x, flight.velocity.y, flight.velocity.z,
              static_cast<double>(flight.steps), static_cast<double>(flight.end)});
}

/// A packed shot, read back from its numbers at in.
struct Shot {
  std::uint32_t seed;
  double launchX;
  double launchY;
  Flight flight;
};

inline Shot unpack(const double* in) {
  Flight flight;
  flight.position = Vector3d(in[3], in[4], in[5]);
  flight.velocity = Vector3d(in[6], in[7], in[8]);
  flight.steps = static_cast<std::int64_t>(in[9]);
  flight.end = static_cast<FlightEnd>(static_cast<int>(in[10]));
  return Shot{static_cast<std::uint32_t>(in[0]), in[1], in[2], flight};
}

/// The lane engine of the page's bursts: simd128 where the browser runs
/// WebAssembly SIMD and the page offered its kernels, else the fastest that
/// the module has.
inline LaneEngine burstEngine() { return selectedLaneEngine(); }

/// A worker's shots in order, handed to a lane engine; each flight lands in
/// the slot of its shot.
class ShotsFeed : public ShotFeed {
 public:
  ShotsFeed(const std::vector<RunShot>& shots, std::vector<Flight>& flights)
      : shots_(shots), flights_(flights) {}

  bool next(LaneShot& shot) override {
    if (next_ == shots_.size()) {
      return false;
    }
    const Launch& launch = shots_[next_].launch;
    shot = {static_cast<std::int64_t>(next_++), launch.position, launch.velocity};
    return true;
  }

  void finish(std::int64_t index, const Flight& flight) override {
    flights_[static_cast<std::size_t>(index)] = flight;
  }

 private:
  const std::vector<RunShot>& shots_;
  std::vector<Flight>& flights_;
  std::size_t next_ = 0;
};

/// Flies shots in setup with engine, each bit for bit as fly would, and
/// appends each, packed, to out, in order.
inline void flyAndPack(std::vector<double>& out, const std::vector<RunShot>& shots,
                       const FlightSetup& setup, LaneEngine engine = burstEngine()) {
  std::vector<Flight> flights(shots.size());
  ShotsFeed feed(shots, flights);
  flyShots(feed, setup.budget, engine, setup.model, setup.charge);
  out.reserve(out.size() + shots.size() * width);
  for (std::size_t k = 0; k < shots.size(); ++k) {
    const Launch& launch = shots[k].launch;
    pack(out, shots[k].seed, launch.position.x, launch.position.y, flights[k]);
  }
}

}  // namespace flown
