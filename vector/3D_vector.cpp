// The division checks below are part of the program's behaviour, so they stay
// active whatever the build defines.
#undef NDEBUG

#include "vector/3D_vector.h"

#include <cassert>
#include <iostream>

// The assertion diagnostic quotes each check as written; keep them so.
// clang-format off
Vector3d Vector3d::operator/(double value) {
  assert(value!=0);
  return {x / value, y / value, z / value};
}

Vector3d& Vector3d::operator/=(double value) {
  assert(value!=0);
  x /= value;
  y /= value;
  z /= value;
  return *this;
}

Vector3d Vector3d::norm() {
  assert(magnitude()!=0);
  *this /= magnitude();
  return *this;
}
// clang-format on

void Vector3d::print() const { std::cout << x << ' ' << y << ' ' << z << std::endl; }
