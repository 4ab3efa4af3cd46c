// Powers the model raises at every evaluation, as exp of a product: pow with
// a base that is a constant (10) or that several powers share (the hydrogen
// ions in three Hill curves) does the general case's work each time, where
// one exp, or one log for many exps, gives the same value within a few
// rounding units.
#pragma once

#include <cmath>
#include <numbers>

namespace adm1::model {

// 10^e: a dissociation constant from its pK, a pH limit as a concentration.
inline double ten_to(double e) { return std::exp(e * std::numbers::ln10); }

// x^n from ln x, for many exponents of one base. x = 0 (ln x = -inf) gives 0
// for n > 0, and a negative x (NaN) gives NaN, as pow does.
inline double power_from_log(double ln_x, double n) { return std::exp(n * ln_x); }

}  // namespace adm1::model
