#include "physics/lanes.h"

#include <array>
#include <cassert>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>

#include "physics/constants.h"
#include "physics/lane_state.h"
#include "physics/models.h"
#include "physics/step.h"

namespace {

/// Every engine, built here or not, in the order of LaneEngine.
constexpr std::array<LaneEngine, 6> allEngines{LaneEngine::scalar, LaneEngine::portable,
                                               LaneEngine::sse2,   LaneEngine::avx2,
                                               LaneEngine::avx512, LaneEngine::simd128};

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

/// Flies the feed's shots in the lanes of one engine's kernels, in the field
/// of a charge, as integrateFlight does in Model: the motion's start gives a
/// lane its state, its state's type the kernel, and the landing the point
/// that a crossing reports.
template <class Model>
class LaneDriver {
  using Motion = typename Model::Motion;

 public:
  LaneDriver(ShotFeed& feed, std::int32_t budget, int lanes, const FieldCharge& charge)
      : feed_(feed),
        maxSteps_(2 * static_cast<std::int64_t>(budget)),
        lanes_(lanes),
        charge_(charge) {
    state_.chargeX = charge.position.x;
    state_.chargeY = charge.position.y;
    state_.chargeZ = charge.position.z;
    state_.charge = charge.charge;
  }

  void run(const EngineKernels& engine) {
    const MotionKernels<Motion>& kernels = kernelsFor<Motion>(engine);
    for (int lane = 0; lane < lanes_; ++lane) {
      load(lane);
    }
    LaneKernel kernel = kernels.all;
    while (inFlight_ > 0) {
      if (feedEmpty_ && lanes_ > engine.width && inFlight_ <= engine.width) {
        gatherIntoFirstRegister(engine.width);
        kernel = kernels.tail;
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
    feed_.finish(indices_[l],
                 {*end == FlightEnd::crossedDetectorPlane ? Model::Landing::land(position, velocity)
                                                          : position,
                  velocity, steps, *end});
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
  /// relative to the charge, and the motion's start from the velocity.
  void setLane(std::size_t l, const Vector3d& rel, Vector3d velocity) {
    state_.relX[l] = rel.x;
    state_.relY[l] = rel.y;
    state_.relZ[l] = rel.z;
    putMotion(l, Motion::start(velocity));
  }

  /// The lane's columns of Newton's motion: its velocity.
  void putMotion(std::size_t l, const Vector3d& velocity) {
    state_.velX[l] = velocity.x;
    state_.velY[l] = velocity.y;
    state_.velZ[l] = velocity.z;
  }

  /// The lane's columns of relativistic motion: velocity and momentum.
  void putMotion(std::size_t l, const RelativisticState<Vector3d>& moving) {
    putMotion(l, moving.velocity);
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
  const FieldCharge charge_;
  int inFlight_ = 0;
  bool feedEmpty_ = false;
};

/// An engine that this build has: whether this CPU runs it, and its kernels
/// (none for the scalar flight, which flies one by one).
struct BuiltEngine {
  LaneEngine engine;
  bool (*runs)();
  const EngineKernels* (*kernels)();
};

bool always() { return true; }

/// The kernels of engine, from its own file.
template <LaneEngine engine>
const EngineKernels* kernelsOf() {
  return &engineKernels<engine>();
}

#if defined(__x86_64__)
bool cpuHasAvx2() { return __builtin_cpu_supports("avx2"); }
bool cpuHasAvx512() {
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
         __builtin_cpu_supports("avx512vl");
}
#endif

#if defined(ELECTRON_BEAM_SIMD128)
/// The simd128 kernels, from the module of their own that the page loads
/// where the browser validates WebAssembly SIMD; none (width 0) until then.
EngineKernels simd128Kernels{};

bool simd128Offered() { return simd128Kernels.width != 0; }
const EngineKernels* offeredSimd128() { return &simd128Kernels; }
#endif

/// The engines of this build, the default last: the widest that this CPU
/// runs, or the portable one where no vector engine is built.
constexpr BuiltEngine builtEngines[] = {
    {LaneEngine::scalar, always, nullptr},
    {LaneEngine::portable, always, kernelsOf<LaneEngine::portable>},
#if defined(__x86_64__)
    {LaneEngine::sse2, always, kernelsOf<LaneEngine::sse2>},
    {LaneEngine::avx2, cpuHasAvx2, kernelsOf<LaneEngine::avx2>},
    {LaneEngine::avx512, cpuHasAvx512, kernelsOf<LaneEngine::avx512>},
#endif
#if defined(ELECTRON_BEAM_SIMD128)
    {LaneEngine::simd128, simd128Offered, offeredSimd128},
#endif
};

void flyOneByOne(ShotFeed& feed, std::int32_t budget, const ModelChoice& model,
                 const FieldCharge& charge) {
  LaneShot shot{};
  while (feed.next(shot)) {
    feed.finish(shot.index, fly({shot.position, shot.velocity}, {model, charge, budget}));
  }
}

}  // namespace

#if defined(ELECTRON_BEAM_SIMD128)
void offerSimd128Kernels(const EngineKernels& kernels) {
  assert(kernels.width == laneShape(LaneEngine::simd128).width);
  simd128Kernels = kernels;
}
#endif

std::vector<LaneEngine> supportedLaneEngines() {
  std::vector<LaneEngine> engines;
  for (const BuiltEngine& built : builtEngines) {
    if (built.runs()) {
      engines.push_back(built.engine);
    }
  }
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
    std::string names;
    for (std::size_t k = 0; k < allEngines.size(); ++k) {
      names += (k == 0 ? "" : k + 1 == allEngines.size() ? " or " : ", ");
      names += laneEngineName(allEngines[k]);
    }
    throw std::invalid_argument(std::string(laneEngineVariable) + "=" + forced +
                                ": not an engine (" + names + ")");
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
    case LaneEngine::portable:
      return "portable";
    case LaneEngine::sse2:
      return "sse2";
    case LaneEngine::avx2:
      return "avx2";
    case LaneEngine::avx512:
      return "avx512";
    case LaneEngine::simd128:
      return "simd128";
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
  const LaneShape shape = laneShape(engine);
  return shape.width * shape.registers;
}

void flyShots(ShotFeed& feed, std::int32_t budget, LaneEngine engine, const ModelChoice& model,
              const FieldCharge& charge) {
  if (!isLaneEngineSupported(engine)) {
    throw std::invalid_argument(std::string("this CPU cannot run the ") + laneEngineName(engine) +
                                " lane engine");
  }
  for (const BuiltEngine& built : builtEngines) {
    if (built.engine == engine && built.kernels != nullptr) {
      const EngineKernels& kernels = *built.kernels();
      withModel(model, [&](auto chosen) {
        LaneDriver<decltype(chosen)>(feed, budget, laneCount(engine), charge).run(kernels);
      });
      return;
    }
  }
  flyOneByOne(feed, budget, model, charge);
}
