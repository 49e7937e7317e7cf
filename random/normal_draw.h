#pragma once

#include <cmath>
#include <cstdint>

// Normal draws over a 32-bit engine, fixed to the last bit: the same values,
// in the same order, as GCC's std::normal_distribution<double> takes from the
// same engine. The beam spread must land on the same bits in every build of
// the program, and other standard libraries (libc++ in the WebAssembly page)
// hand out the polar method's pair in the other order.

/// A double in [0, 1) from two engine outputs, the first as the low 32 bits of
/// a 64-bit fraction and the second as the high ones; a sum that rounds up to
/// 1 is taken as the largest double below 1.
template <class Engine>
double canonicalDraw(Engine& engine) {
  static_assert(Engine::min() == 0 && Engine::max() == 0xffffffffU,
                "the draw combines full 32-bit engine outputs");
  constexpr double twoTo32 = 4294967296.0;
  const double low = static_cast<double>(engine());
  const double high = static_cast<double>(engine());
  const double sum = low + high * twoTo32;
  const double fraction = sum / (twoTo32 * twoTo32);
  return fraction < 1 ? fraction : std::nextafter(1.0, 0.0);
}

/// Draws from a normal distribution by Marsaglia's polar method: each try
/// takes a point (x, y) in the square [-1, 1)^2 until one lies inside the unit
/// circle (and off its centre); the pair it yields is handed out y first, then
/// x, so that every second draw takes nothing from the engine.
class NormalDraw {
 public:
  /// A distribution with the given mean and standard deviation.
  NormalDraw(double mean, double sigma) : mean_(mean), sigma_(sigma) {}

  /// The next draw, value * sigma + mean.
  template <class Engine>
  double operator()(Engine& engine) {
    double value = 0;
    if (saved_) {
      saved_ = false;
      value = savedValue_;
    } else {
      double x = 0;
      double y = 0;
      double r2 = 0;
      do {
        x = 2.0 * canonicalDraw(engine) - 1.0;
        y = 2.0 * canonicalDraw(engine) - 1.0;
        r2 = x * x + y * y;
      } while (r2 > 1.0 || r2 == 0.0);
      const double mult = std::sqrt(-2 * std::log(r2) / r2);
      savedValue_ = x * mult;
      saved_ = true;
      value = y * mult;
    }
    return value * sigma_ + mean_;
  }

 private:
  double mean_;
  double sigma_;
  bool saved_ = false;
  double savedValue_ = 0;
};
