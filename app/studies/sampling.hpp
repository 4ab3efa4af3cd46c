// Random numbers for sweeps, the same on every machine and standard library:
// std::mt19937_64 is specified to the bit, its distributions are not, so the
// transforms from its 64-bit words to the numbers a plan uses are our own,
// and Boost.Math's normal quantile, which is the same code everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace adm1::studies {

using Engine = std::mt19937_64;

// A uniform number strictly inside (0, 1): the word's top 53 bits, centred
// in their interval, so that neither 0 nor 1 comes out and the inverse of a
// distribution function is finite.
[[nodiscard]] double unit_open(Engine& engine);

// A uniform integer in [0, n), n > 0, without modulo bias.
[[nodiscard]] std::uint64_t below(Engine& engine, std::uint64_t n);

// 0 .. n-1 in a random order (Fisher-Yates with below()).
[[nodiscard]] std::vector<std::size_t> permutation(Engine& engine, std::size_t n);

// The standard normal distribution function and its inverse (Boost.Math)
// for 0 < p < 1.
[[nodiscard]] double normal_cdf(double z);
[[nodiscard]] double normal_quantile(double p);

}  // namespace adm1::studies
