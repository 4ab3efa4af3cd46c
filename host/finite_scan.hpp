// Whole-vector screens for the checks the engine runs at every step: the
// usual answer (all well) from one pass that the compiler turns into vector
// instructions, with no branch per value. A caller that gets false looks
// again element by element to say which one and why.
#pragma once

#include <bit>
#include <cstdint>
#include <span>

namespace adm1::host {

namespace finite_scan_detail {
// A finite value times 0 is +0, or -0 when the value is negative (-0
// included); an infinity or a NaN gives a NaN. Their bits ORed together are
// 0 exactly when every value is finite and not negative, and hold no more
// than the sign bit exactly when every value is finite.
inline std::uint64_t zero_products(std::span<const double> values) {
  std::uint64_t any = 0;
  for (const double v : values) any |= std::bit_cast<std::uint64_t>(v * 0.0);
  return any;
}
inline constexpr std::uint64_t kSign = std::uint64_t{1} << 63;
}  // namespace finite_scan_detail

// No infinity and no NaN among `values`.
inline bool all_finite(std::span<const double> values) {
  namespace d = finite_scan_detail;
  return (d::zero_products(values) & ~d::kSign) == 0;
}

// Every value finite and not negative (-0 counts as negative here, so a
// caller's closer look decides it).
inline bool all_finite_non_negative(std::span<const double> values) {
  return finite_scan_detail::zero_products(values) == 0;
}

}  // namespace adm1::host
