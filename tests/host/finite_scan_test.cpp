// The whole-vector screens of the engine's checks against the element-wise
// tests they stand for, on every kind of double and at every position, so
// that a vector the screen passes is one the element-wise test passes too.
#include "host/finite_scan.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace adm1::host {
namespace {

using Limits = std::numeric_limits<double>;

TEST(FiniteScan, AgreesWithTheElementWiseTestsOnEveryKindOfValue) {
  const double kinds[] = {
      0.0,
      -0.0,
      1.0,
      -1.0,
      Limits::max(),
      -Limits::max(),
      Limits::min(),
      -Limits::min(),
      Limits::denorm_min(),
      -Limits::denorm_min(),
      Limits::infinity(),
      -Limits::infinity(),
      Limits::quiet_NaN(),
      -Limits::quiet_NaN(),
      Limits::signaling_NaN(),
  };
  // Odd and even lengths, the value first, inside and last: the screen works
  // on pairs and a remainder.
  for (const std::size_t n : {1U, 2U, 5U, 42U}) {
    for (std::size_t at = 0; at < n; ++at) {
      for (const double v : kinds) {
        SCOPED_TRACE(testing::Message() << v << " at " << at << " of " << n);
        std::vector<double> values(n, 0.5);
        values[at] = v;
        EXPECT_EQ(all_finite(values), std::isfinite(v));
        EXPECT_EQ(all_finite_non_negative(values), std::isfinite(v) && !std::signbit(v));
      }
    }
  }
  EXPECT_TRUE(all_finite({}));
  EXPECT_TRUE(all_finite_non_negative({}));
}

}  // namespace
}  // namespace adm1::host
