// Whole-vector screens for the checks the engine runs at every step: the
// usual answer (all well) from one pass of bit operations that the compiler
// turns into vector instructions, with no branch per value. A caller that
// gets false looks again element by element to say which one and why.
#pragma once

#include <bit>
#include <cstdint>
#include <span>

namespace adm1::host {

namespace finite_scan_detail {
inline constexpr std::uint64_t kSign = std::uint64_t{1} << 63;
inline constexpr std::uint64_t kExponent = 0x7ff0'0000'0000'0000;
inline constexpr std::uint64_t kExponentUnit = std::uint64_t{1} << 52;

// The exponent field plus one unit carries into the sign bit exactly when the
// field is all ones: an infinity or a NaN.
constexpr std::uint64_t non_finite_carry(std::uint64_t bits) {
  return (bits & kExponent) + kExponentUnit;
}
}  // namespace finite_scan_detail

// No infinity and no NaN among `values`.
inline bool all_finite(std::span<const double> values) {
  namespace d = finite_scan_detail;
  std::uint64_t any = 0;
  for (const double v : values) any |= d::non_finite_carry(std::bit_cast<std::uint64_t>(v));
  return (any & d::kSign) == 0;
}

// Every value finite and not negative: no sign bit (-0 counts as negative
// here, so a caller's closer look decides it) and no carry from the exponent.
inline bool all_finite_non_negative(std::span<const double> values) {
  namespace d = finite_scan_detail;
  std::uint64_t any = 0;
  for (const double v : values) {
    const auto bits = std::bit_cast<std::uint64_t>(v);
    any |= bits | d::non_finite_carry(bits);
  }
  return (any & d::kSign) == 0;
}

}  // namespace adm1::host
