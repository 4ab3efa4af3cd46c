// The model's powers against the C library's pow: the same values within a
// few rounding units of the exponent's size, over the range of pK values,
// pH limits and hydrogen-ion concentrations a digester meets, and pow's own
// answers at the edges.
#include "model/powers.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

namespace adm1::model {
namespace {

// exp(y) carries the rounding of y = n ln x, i.e. |y| ulps of 1.
double rounding(double exponent) { return 4.0 * DBL_EPSILON * (1.0 + std::fabs(exponent)); }

TEST(Powers, TenToMatchesPowOverPkValuesAndPhLimits) {
  for (double e = -16.0; e <= 2.0; e += 0.125) {
    const double expected = std::pow(10.0, e);
    EXPECT_NEAR(ten_to(e), expected, rounding(e * std::numbers::ln10) * expected) << "10^" << e;
  }
  EXPECT_EQ(ten_to(0.0), 1.0);
}

TEST(Powers, PowerFromLogMatchesPowForHillExponents) {
  for (const double n : {0.5, 1.0, 1.5, 2.0, 3.0, 7.5}) {
    for (double pH = 2.0; pH <= 11.0; pH += 0.25) {
      const double x = std::pow(10.0, -pH);
      const double expected = std::pow(x, n);
      const double ln_x = std::log(x);
      EXPECT_NEAR(power_from_log(ln_x, n), expected, rounding(n * ln_x) * expected)
          << "x = " << x << ", n = " << n;
    }
  }
}

TEST(Powers, PowerFromLogAtTheEdgesAsPow) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(power_from_log(std::log(0.0), 2.0), 0.0);  // no hydrogen ions: no inhibition term
  EXPECT_TRUE(std::isnan(power_from_log(std::log(-1e-7), 1.5)));  // a negative base
  EXPECT_EQ(power_from_log(std::log(1e-7), inf), 0.0);            // equal pH limits
  EXPECT_TRUE(std::isnan(power_from_log(std::log(1e-7), std::nan(""))));
}

}  // namespace
}  // namespace adm1::model
