#pragma once

#include <cmath>

/// A triple of doubles: a position (m), a velocity (m/s) or an acceleration
/// (m/s^2). Plain value type; every operation works component by component in
/// exactly the order written, because the flight's step size and trajectory are
/// computed from these results.
class Vector3d {
 public:
  double x = 1;
  double y = 0;
  double z = 0;

  /// The vector (1, 0, 0): deliberately not the zero vector.
  constexpr Vector3d() = default;
  /// The vector (x, y, z), components stored unchanged.
  constexpr Vector3d(double xValue, double yValue, double zValue)
      : x(xValue), y(yValue), z(zValue) {}

  /// (x + w.x, y + w.y, z + w.z).
  Vector3d operator+(const Vector3d& w) const { return {x + w.x, y + w.y, z + w.z}; }
  /// (x - w.x, y - w.y, z - w.z).
  Vector3d operator-(const Vector3d& w) const { return {x - w.x, y - w.y, z - w.z}; }
  /// (s x, s y, s z); only the vector-on-the-left form exists.
  Vector3d operator*(double s) const { return {s * x, s * y, s * z}; }
  /// Each component divided by value (not multiplied by a reciprocal).
  /// Asserts that value is not +0 or -0; a NaN divisor passes.
  Vector3d operator/(double value);

  /// Adds w in place; returns this vector.
  Vector3d& operator+=(const Vector3d& w) {
    x += w.x;
    y += w.y;
    z += w.z;
    return *this;
  }
  /// Subtracts w in place; returns this vector.
  Vector3d& operator-=(const Vector3d& w) {
    x -= w.x;
    y -= w.y;
    z -= w.z;
    return *this;
  }
  /// Multiplies each component by s in place; returns this vector.
  Vector3d& operator*=(double s) {
    x *= s;
    y *= s;
    z *= s;
    return *this;
  }
  /// Divides each component by value in place; returns this vector.
  /// Asserts that value is not +0 or -0; a NaN divisor passes.
  Vector3d& operator/=(double value);

  /// x x + y y + z z, summed left to right.
  double magnitudeSquared() const { return x * x + y * y + z * z; }
  /// The square root of magnitudeSquared().
  double magnitude() const { return std::sqrt(magnitudeSquared()); }

  /// (x w.x + y w.y) + z w.z.
  double dot(const Vector3d& w) const { return (x * w.x + y * w.y) + z * w.z; }
  /// The cross product of this vector with w.
  Vector3d cross(const Vector3d& w) const {
    return {y * w.z - z * w.y, z * w.x - x * w.z, x * w.y - y * w.x};
  }
  /// Scales this vector in place to unit length and returns a copy of it.
  /// Asserts that the magnitude is not zero; a NaN magnitude passes.
  Vector3d norm();
  /// The magnitude of this vector minus w.
  double distance(const Vector3d& w) const { return (*this - w).magnitude(); }

  /// The x component.
  double getX() const { return x; }
  /// The y component.
  double getY() const { return y; }
  /// The z component.
  double getZ() const { return z; }

  /// Writes "x y z" and a line end to standard output in its current number
  /// format, then flushes.
  void print() const;
};
