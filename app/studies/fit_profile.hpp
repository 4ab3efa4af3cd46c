// Profile-likelihood 95% intervals: for each parameter, where the objective,
// with the other parameters fitted again, rises above its optimum by
// 1/2 t^2 s^2, the level the linear intervals take (Student's t, residual
// variance s^2), without their assumption that the model is linear in the
// parameters across the interval.
#pragma once

#include <cstddef>

#include "app/studies/fit.hpp"
#include "app/studies/fit_report.hpp"

namespace adm1::studies {

// Fills each estimate's profile interval into `report`, the sides on `jobs`
// threads; a side that reaches the parameter's bound before the level is
// left open, and a finding says so. Adds the runs it took to the report's.
void profile_intervals(const FitProblem& problem, const FitResult& result, FitReport& report,
                       std::size_t jobs);

}  // namespace adm1::studies
