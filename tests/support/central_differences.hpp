// A Jacobian against central differences of the derivatives it claims to
// differentiate, entry by entry. The tolerance is relative to each entry plus
// the rounding of the difference itself, which is relative to the size of the
// terms summed into each derivative (a derivative may be a small difference
// of large terms), over the step.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace adm1::testing {

struct DifferenceCheck {
  // f(x) into dx (same length as x).
  std::function<void(const std::vector<double>& x, std::vector<double>& dx)> derivatives;
  // The claimed Jacobian's entry and whether it is stored at all.
  std::function<double(std::size_t row, std::size_t column)> entry;
  std::function<bool(std::size_t row, std::size_t column)> stored;
  // The step of column j at x; 0 skips the column (a kink within reach).
  std::function<double(const std::vector<double>& x, std::size_t column)> step;
  // Size of the terms summed into row i's derivative; empty: the sum of
  // |entry(i, k) x_k|.
  std::function<double(std::size_t row)> term_size{};
  // Rounding of row i's derivative beyond its terms' (times the step), if any.
  std::function<double(std::size_t row)> extra_rounding = [](std::size_t) { return 0.0; };
  std::function<std::string(std::size_t)> name = [](std::size_t i) { return std::to_string(i); };
  double relative = 1e-5;
};

inline void expect_central_differences(const DifferenceCheck& check, const std::vector<double>& x) {
  constexpr double kEps = std::numeric_limits<double>::epsilon();
  const std::size_t n = x.size();
  std::vector<double> f(n);
  check.derivatives(x, f);
  std::vector<double> term_size(n);
  for (std::size_t i = 0; i < n; ++i) {
    term_size[i] = std::abs(f[i]);
    if (check.term_size) {
      term_size[i] += check.term_size(i);
    } else {
      for (std::size_t k = 0; k < n; ++k) term_size[i] += std::abs(check.entry(i, k) * x[k]);
    }
  }
  std::vector<double> f_up(n), f_down(n);
  for (std::size_t j = 0; j < n; ++j) {
    const double h = check.step(x, j);
    if (h == 0.0) continue;
    std::vector<double> up = x, down = x;
    up[j] += h;
    down[j] -= h;
    const double step = up[j] - down[j];
    check.derivatives(up, f_up);
    check.derivatives(down, f_down);
    for (std::size_t i = 0; i < n; ++i) {
      const double difference = (f_up[i] - f_down[i]) / step;
      if (!check.stored(i, j)) {
        EXPECT_EQ(difference, 0.0)
            << "d" << check.name(i) << "/d" << check.name(j) << " moves but is not stored";
        continue;
      }
      const double rounding = (1e3 * kEps * term_size[i] + check.extra_rounding(i)) / step;
      EXPECT_NEAR(check.entry(i, j), difference, check.relative * std::abs(difference) + rounding)
          << "d" << check.name(i) << "/d" << check.name(j);
    }
  }
}

}  // namespace adm1::testing
