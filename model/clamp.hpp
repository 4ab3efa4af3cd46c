// The clamped state copy: rates and inhibition never see a negative
// concentration, while the flow terms and the effluent keep the raw values so
// that a state that overshot below zero is still driven back.
#pragma once

#include <array>

#include "model/layout.hpp"

namespace adm1::model {

using StateArray = std::array<double, state::kCount>;

// NaN is passed on unchanged (the comparison is false): a state that is not a
// number must show in the results, not turn into a harmless 0.
inline double clamp_at_zero(double value) { return value < 0.0 ? 0.0 : value; }

inline StateArray clamped_states(const double* x) {
  StateArray xc;
  for (std::size_t i = state::S_su; i < state::kCount; ++i) xc[i] = clamp_at_zero(x[i]);
  return xc;
}

}  // namespace adm1::model
