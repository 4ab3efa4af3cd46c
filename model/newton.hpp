// The Newton-Raphson iteration both solver blocks run once per update, on the
// discrete-state array whose element 0 is the solved variable. Written once,
// over the block's residual and slope, so that a toy residual can drive it.
#pragma once

#include <cmath>
#include <cstddef>
#include <span>
#include <type_traits>

#include "model/layout.hpp"

namespace adm1::model {

// Absolute bound on the residual, in the residual's own units.
inline constexpr double TOL = 1e-12;
// Step limit of one update. A double, as the loop compares its integer counter
// with it.
inline constexpr double MaxSteps = 1000.0;
// A non-positive iterate is replaced by this: both solved variables are
// concentrations, and the charge balance divides by S_H_ion.
inline constexpr double kFloor = 1e-12;

// Both blocks keep their solved variable in discrete state 0.
inline constexpr std::size_t kSolved = 0;
static_assert(model::acid_base::S_H_ion == kSolved);
static_assert(model::hydrogen::S_h2 == kSolved);

// Equ: the residual at the iterate in states[kSolved]; it may write the other
// states. gradEqu: its derivative by the solved variable; it writes nothing,
// so it only ever sees the states as const.
template <typename F>
concept ResidualFunction = std::is_invocable_r_v<double, F&, std::span<double>>;
template <typename F>
concept SlopeFunction = std::is_invocable_r_v<double, F&, std::span<const double>>;

// One update: iterates from the value in states[kSolved] and leaves the
// solution there; returns the number of steps taken (the blocks ignore it).
//
// The loop tests the residual of the iterate before the last step, and the
// step computed from it is always applied: every update takes at least one
// step, and ends after the first step that starts from a residual within
// [-TOL, TOL], bounds included, or after MaxSteps steps, the last iterate kept.
// There is no damping, line search or bracketing; the floor is the only guard.
//
// A NaN iterate is floored like a non-positive one when the residual that
// produced it was a number: then the step itself broke down (inf / inf, as
// from a start of S_H_ion = 0), and the floor lets the iteration go on from a
// valid concentration. A NaN residual means a NaN input or parameter;
// its NaN iterate is stored as it is, so that the fault shows downstream
// instead of passing for a plausible 1e-12, and the loop ends, since NaN fails
// both comparisons.
template <ResidualFunction Residual, SlopeFunction Slope>
int newton_raphson(std::span<double> states, Residual&& Equ, Slope&& gradEqu) {
  double previous = states[kSolved];
  int i = 1;
  double delta = 1.0;
  while ((delta > TOL || delta < -TOL) && static_cast<double>(i) <= MaxSteps) {
    delta = Equ(states);
    const double g = gradEqu(std::span<const double>(states));
    const double x = previous - delta / g;
    const bool broken_step = std::isnan(x) && !std::isnan(delta);
    states[kSolved] = x <= 0.0 || broken_step ? kFloor : x;
    previous = states[kSolved];
    ++i;
  }
  return i - 1;
}

}  // namespace adm1::model
