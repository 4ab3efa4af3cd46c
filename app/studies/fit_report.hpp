// What a fit found and how far to trust it: the estimates with standard
// errors and 95% intervals from the residuals' Jacobian at the optimum,
// scaled by the residual variance (Student's t), their correlations, the
// objective and chi^2 per degree of freedom, each series' RMSE and R^2, and
// findings that name the parameters the data cannot fix.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/studies/fit.hpp"

namespace adm1::studies {

struct ParameterEstimate {
  std::string name;  // as the fit file names it: k_dis, volumes.V_liq
  std::string unit;
  double value = 0.0;
  double start = 0.0;
  double std_error = 0.0;  // infinite where the data fix no value
  double ci95_low = 0.0;
  double ci95_high = 0.0;
  // The profile-likelihood interval, when asked for (fit_profile.hpp); an
  // end the objective does not reach within the bounds stays empty.
  bool profiled = false;
  std::optional<double> profile_low;
  std::optional<double> profile_high;
};

struct SeriesFit {
  std::string name;
  std::string unit;
  std::size_t points = 0;
  double rmse = 0.0;  // in the series' unit
  double r2 = 0.0;    // 1 - residual over total sum of squares about the measured mean
};

struct FitReport {
  std::vector<ParameterEstimate> parameters;
  std::vector<std::vector<double>> correlation;  // NaN where a parameter is not determined
  double objective = 0.0;
  double chi2_per_dof = 0.0;  // sum of squared residuals over (values - parameters)
  std::size_t values = 0;
  std::size_t degrees_of_freedom = 0;
  // Of the information matrix J^T J in relative parameter steps.
  double condition_number = 0.0;
  std::vector<SeriesFit> series;
  std::vector<std::string> findings;  // identifiability and the search, naming parameters
  std::size_t starts = 0;
  std::size_t reached_best = 0;
  std::size_t runs = 0;
  double wall_seconds = 0.0;
};

[[nodiscard]] FitReport fit_report(const FitProblem& problem, const FitResult& result);

// For a reader: the estimates, the correlations, the series and the findings.
[[nodiscard]] std::string report_text(const FitReport& report);

// parameters.NAME.{value, std_error, ci95: [lo, hi], unit, start} (and
// profile95: [lo, hi] when profiled), objective,
// chi2_per_dof, correlation.NAME.NAME, series.NAME.{unit, points, rmse, r2},
// findings, starts, runs, wall_seconds; a number that is not finite is null.
[[nodiscard]] nlohmann::ordered_json report_json(const FitReport& report);

}  // namespace adm1::studies
