#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "physics/charge.h"
#include "physics/flight.h"
#include "physics/models.h"
#include "vector/3D_vector.h"

// Many flights at once in lockstep lanes of vector registers, each lane doing
// exactly the arithmetic of the scalar flight in the same model and field, so
// that every flight lands on the same bits as the scalar one.

/// One launch handed to a lane engine.
struct LaneShot {
  std::int64_t index;  ///< the shot's number in its run
  Vector3d position;   ///< absolute launch position (m)
  Vector3d velocity;   ///< launch velocity (m/s)
};

/// Supplies shots to a lane engine and takes their flights back. Called from one thread only
/// (each worker thread has its own feed object over shared state).
class ShotFeed {
 public:
  virtual ~ShotFeed() = default;
  /// The next shot to fly, or false when there are none left.
  virtual bool next(LaneShot& shot) = 0;
  /// Takes the finished flight of a shot.
  virtual void finish(std::int64_t index, const Flight& flight) = 0;
};

/// How the flights are computed: one after another, or in lanes of plain
/// doubles (portable, on every target), of SSE2, AVX2 or AVX-512 registers
/// (x86-64), or of WebAssembly's simd128 (the page).
enum class LaneEngine { scalar, portable, sse2, avx2, avx512, simd128 };

/// The environment variable that forces an engine by its name.
inline constexpr const char* laneEngineVariable = "ELECTRON_BEAM_ENGINE";

/// The fastest engine this CPU supports, unless ELECTRON_BEAM_ENGINE names another.
/// Throws std::invalid_argument, with a message naming the variable, when the
/// variable names no engine or one that this CPU cannot run.
LaneEngine selectedLaneEngine();

/// Every engine this CPU can run, scalar first.
std::vector<LaneEngine> supportedLaneEngines();

/// True when this CPU can run the engine.
bool isLaneEngineSupported(LaneEngine engine);

/// "scalar", "portable", "sse2", "avx2", "avx512" or "simd128".
const char* laneEngineName(LaneEngine engine);

/// The engine of that name, if there is one.
std::optional<LaneEngine> laneEngineFromName(std::string_view name);

/// Shots in flight at once (registers x width); 1 for scalar.
int laneCount(LaneEngine engine);

/// Flies every shot that the feed gives until it has none left, each bit for bit as
/// fly would with this budget, model and charge (by default the console's),
/// and hands each flight back through feed.finish.
/// Throws std::invalid_argument when this CPU cannot run the engine.
void flyShots(ShotFeed& feed, std::int32_t budget, LaneEngine engine,
              const ModelChoice& model = ModelChoice{}, const FieldCharge& charge = FieldCharge{});
