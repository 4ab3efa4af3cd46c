/*
 * Judges how well the data fix the fitted parameters and renders the verdict as text or JSON. The
 * best search's sensitivities become a scaled Jacobian, whose information matrix is split into
 * eigenvectors; from these come the covariance, standard errors, intervals and correlations, and
 * from those the findings in words. Profile intervals are not computed here: profile_intervals
 * adds them to a finished report, and both renderers show them when the estimates are marked as
 * profiled. Quantities that cannot be determined travel as NaN or infinity until they are
 * rendered.
 */
#include "app/studies/fit_report.hpp"

#include <fmt/format.h>

#include <Eigen/Dense>
#include <algorithm>
#include <boost/math/distributions/students_t.hpp>
#include <cmath>
#include <iterator>
#include <limits>
#include <string>

#include "text/number_text.hpp"

namespace adm1::studies {
namespace {

using text::number_text;

// Directions of the information matrix below this share of its largest
// eigenvalue carry no information the rounding of the sensitivities leaves.
constexpr double kNullShare = 1e-13;
// A condition number above this leaves some combination of the parameters
// to the noise: the matrix is near-singular.
constexpr double kNearSingular = 1e8;
// A parameter that makes up this much of a badly determined direction is
// named with it.
constexpr double kShareNamed = 0.3;
constexpr double kStrongCorrelation = 0.95;

// The scale of a relative step. A parameter at exactly zero gets 1 instead, an absolute step,
// because a zero scale would blank its Jacobian column and make it look invisible to the data.
double magnitude(double v) { return v != 0.0 ? std::abs(v) : 1.0; }

std::string g(double v) {
  if (!std::isfinite(v)) return std::isnan(v) ? "nan" : (v > 0 ? "inf" : "-inf");
  return text::significant_text(v, 4);
}

// The width of a name column: `least`, or the longest name when that is
// longer, so that no name is cut and the columns after it stay in line.
template <typename Rows, typename Name>
std::size_t name_width(const Rows& rows, std::size_t least, Name name) {
  std::size_t width = least;
  for (const auto& row : rows) width = std::max(width, name(row).size());
  return width;
}

}  // namespace

FitReport fit_report(const FitProblem& problem, const FitResult& result) {
  const FitStudy& study = problem.study();
  const std::vector<FitCell>& cells = problem.cells();
  const FitEvaluation& at = result.at_best;
  const std::vector<double>& p = result.searches[result.best].estimate;
  const std::size_t np = p.size();
  const std::size_t n = cells.size();

  FitReport report;
  report.values = n;
  report.degrees_of_freedom = n - np;
  report.objective = at.objective;
  report.starts = result.searches.size();
  report.reached_best = result.reached_best;
  report.runs = result.runs;
  report.wall_seconds = result.wall_seconds;
  // The objective is half the sum of squared residuals in units of sigma, hence the doubling. An
  // objective of 45 over 92 values with 2 parameters gives 90 / 90 = 1, scatter just as large as
  // the sigmas say.
  const double sum_squares = 2.0 * at.objective;
  const double variance = report.degrees_of_freedom > 0
                              ? sum_squares / static_cast<double>(report.degrees_of_freedom)
                              : std::numeric_limits<double>::quiet_NaN();
  report.chi2_per_dof = variance;

  // The residuals' Jacobian in relative steps of the parameters, so that its
  // columns compare whatever the parameters' units.
  Eigen::MatrixXd J(n, np);
  for (std::size_t c = 0; c < n; ++c) {
    for (std::size_t k = 0; k < np; ++k) {
      // The derivatives lie row by row, one row per cell: with three parameters, cell 2 and
      // parameter 1 are at 2 * 3 + 1 = 7. A derivative of 0.4 at a parameter value of 0.5 with
      // sigma 0.02 becomes 0.4 * 0.5 / 0.02 = 10.
      J(c, k) = at.derivatives[c * np + k] * magnitude(p[k]) / cells[c].sigma;
    }
  }
  const Eigen::MatrixXd information = J.transpose() * J;
  const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eigen(information);
  const Eigen::VectorXd lambda = eigen.eigenvalues();  // ascending
  const Eigen::MatrixXd V = eigen.eigenvectors();
  const double largest = lambda(static_cast<Eigen::Index>(np) - 1);
  // Rounding can push the smallest eigenvalue to zero or slightly below; that counts as infinitely
  // ill-conditioned instead of giving a negative ratio.
  report.condition_number =
      lambda(0) > 0.0 ? largest / lambda(0) : std::numeric_limits<double>::infinity();
  // The covariance from the directions the data see; a parameter with a
  // share in a direction they do not see has no finite error.
  Eigen::MatrixXd covariance = Eigen::MatrixXd::Zero(np, np);
  std::vector<bool> undetermined(np, false);
  for (Eigen::Index i = 0; i < static_cast<Eigen::Index>(np); ++i) {
    // Inverts the matrix one eigenvector at a time, leaving out directions whose division by a
    // near-zero eigenvalue would swamp the rest. The negated test also catches a largest
    // eigenvalue that is zero or NaN. Two parameters with identical relative effects share the
    // unseen direction (0.71, -0.71), so both are marked undetermined; one with a component of 0.3
    // or less keeps the error from the remaining directions.
    if (!(largest > 0.0) || lambda(i) <= kNullShare * largest) {
      for (std::size_t k = 0; k < np; ++k) {
        if (std::abs(V(static_cast<Eigen::Index>(k), i)) > kShareNamed) undetermined[k] = true;
      }
      continue;
    }
    covariance += V.col(i) * V.col(i).transpose() / lambda(i);
  }
  // Scaling by the residual variance makes the errors depend on the sigmas' ratios, not their
  // overall size: doubling them all multiplies the inverse by 4 and divides the variance by 4.
  // With no degrees of freedom the variance is NaN and so is the whole matrix.
  covariance *= variance;

  // A tail of 0.025 on either side gives the two-sided 95% factor, about 2.23 for 10 degrees of
  // freedom. The distribution needs at least one, hence the NaN branch.
  const double t95 =
      report.degrees_of_freedom > 0
          ? boost::math::quantile(boost::math::complement(
                boost::math::students_t(static_cast<double>(report.degrees_of_freedom)), 0.025))
          : std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  for (std::size_t k = 0; k < np; ++k) {
    const FitParameter& fp = study.parameters[k];
    ParameterEstimate e;
    e.name = fp.number.label();
    e.unit = fp.number.unit;
    e.value = p[k];
    e.start = result.searches[result.best].start[k];
    const auto kk = static_cast<Eigen::Index>(k);
    // Undoes the relative scaling of the Jacobian, so it must use the same magnitude: a relative
    // error of 0.04 at a value of 0.5 is 0.02 in the parameter's unit.
    e.std_error = undetermined[k] ? infinity : std::sqrt(covariance(kk, kk)) * magnitude(p[k]);
    // Symmetric about the value in the parameter's own unit, also for one estimated in its
    // logarithm, and not clipped to the bounds.
    e.ci95_low = e.value - t95 * e.std_error;
    e.ci95_high = e.value + t95 * e.std_error;
    report.parameters.push_back(std::move(e));
  }
  // Entries stay NaN where either parameter is undetermined or the product of variances is not
  // positive. The relative scaling needs no undoing here because it cancels in the ratio.
  report.correlation.assign(np, std::vector<double>(np, std::nan("")));
  for (std::size_t i = 0; i < np; ++i) {
    for (std::size_t j = 0; j < np; ++j) {
      if (undetermined[i] || undetermined[j]) continue;
      const auto a = static_cast<Eigen::Index>(i);
      const auto b = static_cast<Eigen::Index>(j);
      const double d = std::sqrt(covariance(a, a) * covariance(b, b));
      if (d > 0.0) report.correlation[i][j] = covariance(a, b) / d;
    }
  }

  for (std::size_t s = 0; s < problem.series().size(); ++s) {
    SeriesFit f;
    f.name = problem.series()[s].quantity.name;
    f.unit = problem.series()[s].quantity.unit;
    double sum = 0.0;
    double residual = 0.0;
    for (std::size_t c = 0; c < n; ++c) {
      if (cells[c].series != s) continue;
      ++f.points;
      sum += cells[c].measured;
      // Unlike the objective, these squares are not divided by sigma, so the RMSE comes out in the
      // series' unit.
      residual += (at.simulated[c] - cells[c].measured) * (at.simulated[c] - cells[c].measured);
    }
    const double mean = sum / static_cast<double>(f.points);
    double total = 0.0;
    for (std::size_t c = 0; c < n; ++c) {
      if (cells[c].series == s) total += (cells[c].measured - mean) * (cells[c].measured - mean);
    }
    f.rmse = std::sqrt(residual / static_cast<double>(f.points));
    // The share of the measured spread the model explains: squares of 2 against a total of 8 give
    // 0.75, and a fit worse than the plain mean goes negative. Constant measurements have no
    // spread to explain, so the result is NaN.
    f.r2 = total > 0.0 ? 1.0 - residual / total : std::nan("");
    report.series.push_back(std::move(f));
  }

  // The findings, parameter by parameter, then the pairs, then the matrix.
  for (std::size_t k = 0; k < np; ++k) {
    const ParameterEstimate& e = report.parameters[k];
    const FitParameter& fp = study.parameters[k];
    // Non-finite errors are handled first, since the width test needs real limits. A value of 0.5
    // with the interval [0.2, 0.8] is reported, because the width 0.6 exceeds 0.5.
    if (!std::isfinite(e.std_error)) {
      report.findings.push_back(
          fmt::format("{} is not identifiable from these data: the "
                      "objective does not change with it",
                      e.name));
    } else if (e.ci95_high - e.ci95_low > std::abs(e.value)) {
      report.findings.push_back(
          fmt::format("{} is not identifiable from these data: its 95% interval [{}, {}] is "
                      "wider than its value {}",
                      e.name, g(e.ci95_low), g(e.ci95_high), g(e.value)));
    }
    // The tolerance is a millionth of the range, because an estimate at its bound may miss it by
    // rounding, as when it passes through a logarithm. Bounds 0.05 and 5 allow about 5e-6.
    const double span = fp.max - fp.min;
    const bool at_min = e.value <= fp.min + 1e-6 * span;
    if (at_min || e.value >= fp.max - 1e-6 * span) {
      report.findings.push_back(
          fmt::format("{} ended at its bound {} = {}: the optimum may lie beyond it, and its "
                      "interval means little",
                      e.name, at_min ? "min" : "max", g(at_min ? fp.min : fp.max)));
    }
  }
  for (std::size_t i = 0; i < np; ++i) {
    // Starting past i visits each pair once and leaves out the diagonal, which would correlate
    // perfectly with itself.
    for (std::size_t j = i + 1; j < np; ++j) {
      const double r = report.correlation[i][j];
      if (std::isfinite(r) && std::abs(r) > kStrongCorrelation) {
        report.findings.push_back(
            fmt::format("{} and {} are correlated ({}): the data fix a "
                        "combination of them rather than each",
                        report.parameters[i].name, report.parameters[j].name, g(r)));
      }
    }
  }
  // Written as a negation so that a NaN condition number is reported too. Eigenvalues ascend, so
  // column 0 of V is the direction with the least information.
  if (!(report.condition_number <= kNearSingular)) {
    std::string names;
    for (std::size_t k = 0; k < np; ++k) {
      if (std::abs(V(static_cast<Eigen::Index>(k), 0)) > kShareNamed) {
        fmt::format_to(std::back_inserter(names), "{}{}", names.empty() ? "" : ", ",
                       report.parameters[k].name);
      }
    }
    report.findings.push_back(
        fmt::format("the information matrix is near-singular (condition "
                    "number {}): the direction the data see least is "
                    "mostly {}",
                    g(report.condition_number), names));
  }
  if (report.starts > 1 && report.reached_best == 1) {
    report.findings.push_back(
        fmt::format("only 1 of {} starts reached the best objective: other "
                    "starts stopped in local optima or failed",
                    report.starts));
  }
  return report;
}

std::string report_text(const FitReport& r) {
  const auto parameter_name = [](const ParameterEstimate& e) -> const std::string& {
    return e.name;
  };
  // The same names need two widths: one for the row labels and one for the headings of the
  // correlation columns, which also have to hold the numbers.
  const std::size_t name = name_width(r.parameters, 16, parameter_name);
  const std::size_t column = name_width(r.parameters, 10, parameter_name);
  const std::size_t series =
      name_width(r.series, 20, [](const SeriesFit& s) -> const std::string& { return s.name; });
  std::string out = "Fitted parameters (95% intervals from the Jacobian at the optimum)\n";
  // The iterator appends to the same string as the += lines, so the two can be mixed and the text
  // stays in order.
  auto to = std::back_inserter(out);
  fmt::format_to(to, "  {:<{}} {:>12} {:>12} {:>26}  {}\n", "parameter", name, "value", "std_error",
                 "95% interval", "unit");
  for (const ParameterEstimate& e : r.parameters) {
    // Joined into one string first, so that the interval is padded as a single column.
    const std::string interval = fmt::format("[{}, {}]", g(e.ci95_low), g(e.ci95_high));
    fmt::format_to(to, "  {:<{}} {:>12} {:>12} {:>26}  {}\n", e.name, name, g(e.value),
                   g(e.std_error), interval, e.unit);
  }
  // The first estimate can speak for the others because profile_intervals marks them all together.
  if (!r.parameters.empty() && r.parameters.front().profiled) {
    out += "Profile-likelihood 95% intervals\n";
    for (const ParameterEstimate& e : r.parameters) {
      const std::string interval =
          fmt::format("[{}, {}]", e.profile_low ? g(*e.profile_low) : "bound",
                      e.profile_high ? g(*e.profile_high) : "bound");
      fmt::format_to(to, "  {:<{}} {:>51}  {}\n", e.name, name, interval, e.unit);
    }
  }
  if (r.parameters.size() > 1) {
    out += "Correlation\n";
    fmt::format_to(to, "  {:<{}}", "", name);
    for (const ParameterEstimate& e : r.parameters) fmt::format_to(to, " {:>{}}", e.name, column);
    out += "\n";
    for (std::size_t i = 0; i < r.parameters.size(); ++i) {
      fmt::format_to(to, "  {:<{}}", r.parameters[i].name, name);
      for (const double c : r.correlation[i]) fmt::format_to(to, " {:>{}}", g(c), column);
      out += "\n";
    }
  }
  fmt::format_to(to, "Objective {} over {} values; chi2/dof {} ({} degrees of freedom)\n",
                 g(r.objective), r.values, g(r.chi2_per_dof), r.degrees_of_freedom);
  out += "Series\n";
  for (const SeriesFit& s : r.series) {
    fmt::format_to(to, "  {:<{}} {:>5} points  RMSE {} {}  R2 {}\n", s.name, series, s.points,
                   g(s.rmse), s.unit, g(s.r2));
  }
  fmt::format_to(to, "Starts {}, {} reached the best; {} runs in {} s\n", r.starts, r.reached_best,
                 r.runs, text::significant_text(r.wall_seconds, 3));
  if (r.findings.empty()) {
    out += "Identifiability: every parameter is fixed by the data\n";
  } else {
    out += "Findings\n";
    for (const std::string& f : r.findings) fmt::format_to(to, "  - {}\n", f);
  }
  return out;
}

// JSON has no NaN or infinity, so quantities that may be undetermined go through number and become
// null. The ordered type keeps parameters and series in report order. Both are keyed by name, so
// names must be unique within each group.
nlohmann::ordered_json report_json(const FitReport& r) {
  const auto number = [](double v) -> nlohmann::ordered_json {
    if (!std::isfinite(v)) return nullptr;
    return v;
  };
  nlohmann::ordered_json j;
  j["parameters"] = nlohmann::ordered_json::object();
  for (const ParameterEstimate& e : r.parameters) {
    // The library reads a brace list as an object when its entries are all pairs headed by a
    // string, and as an array otherwise; that is why ci95 comes out as [low, high].
    j["parameters"][e.name] = {{"value", e.value},
                               {"std_error", number(e.std_error)},
                               {"ci95", {number(e.ci95_low), number(e.ci95_high)}},
                               {"unit", e.unit},
                               {"start", e.start}};
    if (e.profiled) {
      // An end left open at the bound becomes null, where the text report prints "bound".
      const auto end = [&](const std::optional<double>& v) -> nlohmann::ordered_json {
        if (!v) return nullptr;
        return number(*v);
      };
      j["parameters"][e.name]["profile95"] = {end(e.profile_low), end(e.profile_high)};
    }
  }
  j["objective"] = number(r.objective);
  j["chi2_per_dof"] = number(r.chi2_per_dof);
  j["values"] = r.values;
  j["degrees_of_freedom"] = r.degrees_of_freedom;
  j["condition_number"] = number(r.condition_number);
  j["correlation"] = nlohmann::ordered_json::object();
  for (std::size_t i = 0; i < r.parameters.size(); ++i) {
    // Rows are objects rather than arrays, so a reader looks up a correlation by two names and
    // needs no column order.
    nlohmann::ordered_json row = nlohmann::ordered_json::object();
    for (std::size_t k = 0; k < r.parameters.size(); ++k) {
      row[r.parameters[k].name] = number(r.correlation[i][k]);
    }
    j["correlation"][r.parameters[i].name] = row;
  }
  j["series"] = nlohmann::ordered_json::object();
  for (const SeriesFit& s : r.series) {
    j["series"][s.name] = {
        {"unit", s.unit}, {"points", s.points}, {"rmse", number(s.rmse)}, {"r2", number(s.r2)}};
  }
  j["findings"] = r.findings;
  j["starts"] = {{"count", r.starts}, {"reached_best", r.reached_best}};
  j["runs"] = r.runs;
  j["wall_seconds"] = r.wall_seconds;
  return j;
}

}  // namespace adm1::studies
