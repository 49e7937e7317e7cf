#include "physics/lanes.h"

#include <array>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>

#include "physics/constants.h"
#include "physics/lane_state.h"
#include "physics/models.h"
#include "physics/step.h"

namespace {

constexpr std::array<LaneEngine, 4> allEngines{LaneEngine::scalar, LaneEngine::sse2,
                                               LaneEngine::avx2, LaneEngine::avx512};

#if defined(__x86_64__)
/// Ticks between two visits of an idle lane: parked at rest 10 m from the
/// charge, it drifts only a few metres in that time, so its arithmetic never
/// strays into infinities, NaNs or subnormals that could slow its neighbours.
constexpr double parkingTicks = 1024;
/// Where idle lanes wait, relative to the field charge (m): far from it.
constexpr Vector3d parkingRel{0, 0, -10};

/// A zero divisor in a lane: the scalar flight would divide a vector by it,
/// so the lane does too, and the vector's own assertion reports it.
void divideAsTheFlightWould(double divisor) {
  Vector3d quotient = Vector3d(0, 0, 0) / divisor;
  static_cast<void>(quotient);
}

/// Flies the feed's shots in the lanes of one engine's kernels, in a model
/// and the field of a charge.
class LaneDriver {
 public:
  LaneDriver(ShotFeed& feed, std::int32_t budget, int lanes, const ModelChoice& model,
             const FieldCharge& charge)
      : feed_(feed),
        maxSteps_(2 * static_cast<std::int64_t>(budget)),
        lanes_(lanes),
        model_(model),
        charge_(charge) {
    state_.chargeX = charge.position.x;
    state_.chargeY = charge.position.y;
    state_.chargeZ = charge.position.z;
    state_.charge = charge.charge;
  }

  void run(const EngineKernels& kernels) {
    for (int lane = 0; lane < lanes_; ++lane) {
      load(lane);
    }
    LaneKernel kernel = model_.relativistic ? kernels.relativisticAll : kernels.all;
    while (inFlight_ > 0) {
      if (feedEmpty_ && lanes_ > kernels.width && inFlight_ <= kernels.width) {
        gatherIntoFirstRegister(kernels.width);
        kernel = model_.relativistic ? kernels.relativisticTail : kernels.tail;
      }
      tick_ = kernel(state_, tick_);
      for (int lane = 0; lane < lanes_; ++lane) {
        serve(lane);
      }
    }
  }

 private:
  static std::size_t slot(int lane) { return static_cast<std::size_t>(lane); }

  /// Retires the lane if its flight is over and then gives it the next shot;
  /// re-parks it if it is idle and due.
  void serve(int lane) {
    const std::size_t l = slot(lane);
    if (state_.active[l] == 0) {
      if (state_.deadline[l] == tick_) {
        park(lane);
      }
      return;
    }
    for (const double divisor : {state_.fieldR2[l], state_.predictedR2[l]}) {
      if (divisor == 0) {
        divideAsTheFlightWould(divisor);
      }
    }
    const Vector3d position{state_.posX[l], state_.posY[l], state_.posZ[l]};
    const Vector3d velocity{state_.velX[l], state_.velY[l], state_.velZ[l]};
    const std::int64_t steps = static_cast<std::int64_t>(tick_) - startTicks_[l];
    const std::optional<FlightEnd> end = flightEndAfterStep(position, steps, maxSteps_);
    if (!end) {
      return;
    }
    const bool lands = *end == FlightEnd::crossedDetectorPlane && model_.landOnPlane;
    feed_.finish(indices_[l], {lands ? PlaneLanding::land(position, velocity) : position, velocity,
                               steps, *end});
    --inFlight_;
    load(lane);
  }

  /// Gives the lane the feed's next shot that takes a step; answers the
  /// shots that end before their first step at once; parks the lane when
  /// the feed has no more.
  void load(int lane) {
    LaneShot shot{};
    while (!feedEmpty_ && feed_.next(shot)) {
      if (const std::optional<FlightEnd> end = flightEndAtLaunch(shot.position, maxSteps_)) {
        feed_.finish(shot.index, {shot.position, shot.velocity, 0, *end});
      } else {
        const std::size_t l = slot(lane);
        const Vector3d rel = shot.position - charge_.position;
        setLane(l, rel, shot.velocity);
        state_.deadline[l] = tick_ + static_cast<double>(maxSteps_);
        state_.active[l] = 1;
        startTicks_[l] = static_cast<std::int64_t>(tick_);
        indices_[l] = shot.index;
        ++inFlight_;
        return;
      }
    }
    feedEmpty_ = true;
    park(lane);
  }

  /// Moves the flights in the lanes beyond the first register into its
  /// idle lanes and leaves only the first register's lanes to the driver. The
  /// flights move whole, bits and ticks, so nothing in them changes.
  void gatherIntoFirstRegister(int width) {
    int from = width;
    for (int lane = 0; lane < width; ++lane) {
      if (state_.active[slot(lane)] != 0) {
        continue;
      }
      while (from < lanes_ && state_.active[slot(from)] == 0) {
        ++from;
      }
      if (from == lanes_) {
        break;
      }
      swapLanes(slot(lane), slot(from));
    }
    lanes_ = width;
  }

  void swapLanes(std::size_t a, std::size_t b) {
    for (LaneState::Column* column :
         {&state_.relX, &state_.relY, &state_.relZ, &state_.velX, &state_.velY, &state_.velZ,
          &state_.momX, &state_.momY, &state_.momZ, &state_.posX, &state_.posY, &state_.posZ,
          &state_.fieldR2, &state_.predictedR2, &state_.deadline, &state_.active}) {
      std::swap((*column)[a], (*column)[b]);
    }
    std::swap(startTicks_[a], startTicks_[b]);
    std::swap(indices_[a], indices_[b]);
  }

  void park(int lane) {
    const std::size_t l = slot(lane);
    setLane(l, parkingRel, {0, 0, 0});
    state_.deadline[l] = tick_ + parkingTicks;
    state_.active[l] = 0;
  }

  /// Sets the lane's state as the scalar flight starts its own: the position
  /// relative to the charge, and the motion's state of the velocity.
  void setLane(std::size_t l, const Vector3d& rel, const Vector3d& velocity) {
    state_.relX[l] = rel.x;
    state_.relY[l] = rel.y;
    state_.relZ[l] = rel.z;
    const RelativisticMotion::State moving = model_.relativistic
                                                 ? RelativisticMotion::start(velocity)
                                                 : RelativisticMotion::State{{0, 0, 0}, velocity};
    state_.velX[l] = moving.velocity.x;
    state_.velY[l] = moving.velocity.y;
    state_.velZ[l] = moving.velocity.z;
    state_.momX[l] = moving.momentum.x;
    state_.momY[l] = moving.momentum.y;
    state_.momZ[l] = moving.momentum.z;
  }

  LaneState state_;
  ShotFeed& feed_;
  const std::int64_t maxSteps_;
  /// The shared tick: steps taken by the kernel so far; a double, exact far
  /// beyond any run, so that the kernel compares it with the deadlines.
  double tick_ = 0;
  std::array<std::int64_t, LaneState::maxLanes> startTicks_{};
  std::array<std::int64_t, LaneState::maxLanes> indices_{};
  int lanes_;  ///< lanes that the kernel steps and the driver serves
  const ModelChoice model_;
  const FieldCharge charge_;
  int inFlight_ = 0;
  bool feedEmpty_ = false;
};

#endif

void flyOneByOne(ShotFeed& feed, std::int32_t budget, const ModelChoice& model,
                 const FieldCharge& charge) {
  LaneShot shot{};
  while (feed.next(shot)) {
    feed.finish(shot.index, fly({shot.position, shot.velocity}, {model, charge, budget}));
  }
}

}  // namespace

std::vector<LaneEngine> supportedLaneEngines() {
  std::vector<LaneEngine> engines{LaneEngine::scalar};
#if defined(__x86_64__)
  engines.push_back(LaneEngine::sse2);
  if (__builtin_cpu_supports("avx2")) {
    engines.push_back(LaneEngine::avx2);
  }
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
      __builtin_cpu_supports("avx512vl")) {
    engines.push_back(LaneEngine::avx512);
  }
#endif
  return engines;
}

bool isLaneEngineSupported(LaneEngine engine) {
  static const std::vector<LaneEngine> supported = supportedLaneEngines();
  for (const LaneEngine candidate : supported) {
    if (candidate == engine) {
      return true;
    }
  }
  return false;
}

LaneEngine selectedLaneEngine() {
  const char* forced = std::getenv(laneEngineVariable);
  if (forced == nullptr || *forced == '\0') {
    static const LaneEngine fastest = supportedLaneEngines().back();
    return fastest;
  }
  const std::optional<LaneEngine> engine = laneEngineFromName(forced);
  if (!engine) {
    throw std::invalid_argument(std::string(laneEngineVariable) + "=" + forced +
                                ": not an engine (scalar, sse2, avx2 or avx512)");
  }
  if (!isLaneEngineSupported(*engine)) {
    throw std::invalid_argument(std::string(laneEngineVariable) + "=" + forced +
                                ": this CPU cannot run that engine");
  }
  return *engine;
}

const char* laneEngineName(LaneEngine engine) {
  switch (engine) {
    case LaneEngine::scalar:
      return "scalar";
    case LaneEngine::sse2:
      return "sse2";
    case LaneEngine::avx2:
      return "avx2";
    case LaneEngine::avx512:
      return "avx512";
  }
  return "unknown";
}

std::optional<LaneEngine> laneEngineFromName(std::string_view name) {
  for (const LaneEngine engine : allEngines) {
    if (name == laneEngineName(engine)) {
      return engine;
    }
  }
  return std::nullopt;
}

int laneCount(LaneEngine engine) {
  switch (engine) {
    case LaneEngine::scalar:
      return 1;
    case LaneEngine::sse2:
      return sse2Lanes;
    case LaneEngine::avx2:
      return avx2Lanes;
    case LaneEngine::avx512:
      return avx512Lanes;
  }
  return 1;
}

void flyShots(ShotFeed& feed, std::int32_t budget, LaneEngine engine, const ModelChoice& model,
              const FieldCharge& charge) {
  if (!isLaneEngineSupported(engine)) {
    throw std::invalid_argument(std::string("this CPU cannot run the ") + laneEngineName(engine) +
                                " lane engine");
  }
#if defined(__x86_64__)
  const EngineKernels* kernels = nullptr;
  static constexpr EngineKernels sse2{sse2LaneKernel, sse2TailKernel, sse2RelativisticKernel,
                                      sse2RelativisticTailKernel, sse2Width};
  static constexpr EngineKernels avx2{avx2LaneKernel, avx2TailKernel, avx2RelativisticKernel,
                                      avx2RelativisticTailKernel, avx2Width};
  static constexpr EngineKernels avx512{avx512LaneKernel, avx512TailKernel,
                                        avx512RelativisticKernel, avx512RelativisticTailKernel,
                                        avx512Width};
  switch (engine) {
    case LaneEngine::scalar:
      break;
    case LaneEngine::sse2:
      kernels = &sse2;
      break;
    case LaneEngine::avx2:
      kernels = &avx2;
      break;
    case LaneEngine::avx512:
      kernels = &avx512;
      break;
  }
  if (kernels != nullptr) {
    LaneDriver(feed, budget, laneCount(engine), model, charge).run(*kernels);
    return;
  }
#endif
  flyOneByOne(feed, budget, model, charge);
}
