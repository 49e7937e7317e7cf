#include "vector/3D_vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

namespace {

void expectComponents(const Vector3d& v, double x, double y, double z) {
  EXPECT_EQ(v.x, x);
  EXPECT_EQ(v.y, y);
  EXPECT_EQ(v.z, z);
}

TEST(Vector3d, DefaultIsTheUnitXVectorNotZero) { expectComponents(Vector3d(), 1, 0, 0); }

TEST(Vector3d, ArithmeticIsComponentWise) {
  const Vector3d v(1, 2, 3);
  const Vector3d w(0.5, -4, 8);
  expectComponents(v + w, 1.5, -2, 11);
  expectComponents(v - w, 0.5, 6, -5);
  expectComponents(v * 2.0, 2, 4, 6);
  expectComponents(Vector3d(1, 2, 3) / 4.0, 0.25, 0.5, 0.75);
  expectComponents(v, 1, 2, 3);  // operands unchanged
}

TEST(Vector3d, DivisionDividesRatherThanMultiplyingByTheReciprocal) {
  // 3 / 10 and 3 * (1 / 10) differ in the last bit.
  ASSERT_NE(3.0 / 10.0, 3.0 * (1.0 / 10.0));
  EXPECT_EQ((Vector3d(3, 3, 3) / 10.0).x, 3.0 / 10.0);
}

TEST(Vector3d, CompoundOperatorsChangeTheLeftOperandAndReturnIt) {
  Vector3d v(1, 2, 3);
  Vector3d& sum = (v += Vector3d(1, 1, 1));
  EXPECT_EQ(&sum, &v);
  expectComponents(v, 2, 3, 4);
  EXPECT_EQ(&(v -= Vector3d(2, 2, 2)), &v);
  expectComponents(v, 0, 1, 2);
  EXPECT_EQ(&(v *= 3.0), &v);
  expectComponents(v, 0, 3, 6);
  EXPECT_EQ(&(v /= 2.0), &v);
  expectComponents(v, 0, 1.5, 3);
}

TEST(Vector3d, AssignmentCopiesAndChains) {
  Vector3d a;
  Vector3d b;
  const Vector3d c(7, 8, 9);
  a = b = c;
  expectComponents(a, 7, 8, 9);
  expectComponents(b, 7, 8, 9);
}

TEST(Vector3d, Magnitude) {
  EXPECT_EQ(Vector3d(3, 4, 0).magnitudeSquared(), 25);
  EXPECT_EQ(Vector3d(3, 4, 0).magnitude(), 5);
  EXPECT_EQ(Vector3d(1, 2, 2).distance(Vector3d(1, 2, 2)), 0);
  EXPECT_EQ(Vector3d(4, 6, 2).distance(Vector3d(1, 2, 2)), 5);
}

TEST(Vector3d, DivisionByNaNPassesTheCheckAndGivesNaN) {
  const Vector3d q = Vector3d(1, 2, 3) / std::nan("");
  EXPECT_TRUE(std::isnan(q.x) && std::isnan(q.y) && std::isnan(q.z));
  Vector3d v(1, 2, 3);
  v /= std::nan("");
  EXPECT_TRUE(std::isnan(v.x) && std::isnan(v.y) && std::isnan(v.z));
  Vector3d n(std::nan(""), 0, 0);
  const Vector3d u = n.norm();
  EXPECT_TRUE(std::isnan(u.x) && std::isnan(u.y) && std::isnan(u.z));
}

TEST(Vector3d, Products) {
  expectComponents(Vector3d(1, 0, 0).cross(Vector3d(0, 1, 0)), 0, 0, 1);
  // Distinct components catch a swapped or mis-signed term.
  expectComponents(Vector3d(1, 2, 3).cross(Vector3d(4, 5, 6)), -3, 6, -3);
  EXPECT_EQ(Vector3d(1, 2, 3).dot(Vector3d(4, 5, 6)), 32);
}

TEST(Vector3d, NormScalesTheVectorItselfAndReturnsACopy) {
  Vector3d v(3, 0, 4);
  Vector3d u = v.norm();
  expectComponents(u, 0.6, 0, 0.8);
  expectComponents(v, 0.6, 0, 0.8);
  u.x = 5;  // a copy, not a reference
  EXPECT_EQ(v.x, 0.6);
}

TEST(Vector3d, Accessors) {
  const Vector3d v(1, -2, 3.5);
  EXPECT_EQ(v.getX(), 1);
  EXPECT_EQ(v.getY(), -2);
  EXPECT_EQ(v.getZ(), 3.5);
}

TEST(Vector3d, PrintWritesComponentsInTheCurrentFormat) {
  testing::internal::CaptureStdout();
  Vector3d(1, 0.5, -2).print();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "1 0.5 -2\n");
}

TEST(Vector3d, IdentitiesHoldOnRandomVectors) {
  std::mt19937 generator(20261220);
  std::uniform_real_distribution<double> component(-10, 10);
  for (int i = 0; i < 100; ++i) {
    const Vector3d a(component(generator), component(generator), component(generator));
    const Vector3d b(component(generator), component(generator), component(generator));
    const Vector3d c = a.cross(b);
    const double scale = a.magnitudeSquared() * b.magnitudeSquared();
    EXPECT_NEAR(c.dot(a), 0, 1e-12 * scale);
    EXPECT_NEAR(c.dot(b), 0, 1e-12 * scale);
    // Lagrange's identity.
    EXPECT_NEAR(c.magnitudeSquared() + a.dot(b) * a.dot(b), scale, 1e-12 * scale);
    Vector3d n = a;
    EXPECT_NEAR(n.norm().magnitude(), 1, 1e-15);
    EXPECT_NEAR(a.distance(b), (b - a).magnitude(), 0);
  }
}

using Vector3dDeathTest = testing::Test;

TEST_F(Vector3dDeathTest, DivisionByPlusOrMinusZeroAborts) {
  const char* diagnostic = "3D_vector.*Vector3d Vector3d::operator/\\(double\\).*value!=0";
  EXPECT_DEATH(Vector3d(1, 2, 3) / 0.0, diagnostic);
  EXPECT_DEATH(Vector3d(1, 2, 3) / -0.0, diagnostic);
}

TEST_F(Vector3dDeathTest, CompoundDivisionByZeroAborts) {
  Vector3d v(1, 2, 3);
  // GCC, which builds the delivered program, names the function as below;
  // clang, used for the sanitizer build, writes "Vector3d &Vector3d::...".
#ifdef __clang__
  const char* diagnostic = "3D_vector.*Vector3d &Vector3d::operator/=\\(double\\).*value!=0";
#else
  const char* diagnostic = "3D_vector.*Vector3d& Vector3d::operator/=\\(double\\).*value!=0";
#endif
  EXPECT_DEATH(v /= 0.0, diagnostic);
  EXPECT_DEATH(v /= -0.0, diagnostic);
}

TEST_F(Vector3dDeathTest, NormOfTheZeroVectorAborts) {
  Vector3d zero(0, 0, 0);
  EXPECT_DEATH(zero.norm(), "3D_vector.*Vector3d Vector3d::norm\\(\\).*magnitude\\(\\)!=0");
}

}  // namespace
