/*
 * Turns the engine's 64-bit words into uniform fractions, bounded integers and shuffles, and maps
 * normal variates to probabilities and back. Each draw advances the caller's engine, so the order
 * of calls decides the numbers.
 */
#include "app/studies/sampling.hpp"

#include <boost/math/distributions/normal.hpp>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace adm1::studies {

double unit_open(Engine& engine) {
  constexpr double kScale = 0x1p-53;
  return (static_cast<double>(engine() >> 11) + 0.5) * kScale;
}

std::uint64_t below(Engine& engine, std::uint64_t n) {
  if (n == 0) throw std::invalid_argument("below: an empty range");
  // Words at or above the last whole multiple of n would favour small values.
  const std::uint64_t limit =
      std::numeric_limits<std::uint64_t>::max() - std::numeric_limits<std::uint64_t>::max() % n;
  // With n = 10 the limit lies 5 below the largest word, so the top six words are drawn again and
  // a call may use several words.
  std::uint64_t word = engine();
  while (word >= limit) word = engine();
  return word % n;
}

std::vector<std::size_t> permutation(Engine& engine, std::size_t n) {
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  // Position i-1 swaps with one of 0 .. i-1, itself included; n below 2 draws nothing.
  for (std::size_t i = n; i > 1; --i) {
    const auto j = static_cast<std::size_t>(below(engine, i));
    std::swap(order[i - 1], order[j]);
  }
  return order;
}

double normal_cdf(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }

double normal_quantile(double p) {
  // The negated test rejects NaN too.
  if (!(p > 0.0 && p < 1.0)) throw std::domain_error("normal_quantile: p outside (0, 1)");
  return boost::math::quantile(boost::math::normal_distribution<double>(), p);
}

}  // namespace adm1::studies
