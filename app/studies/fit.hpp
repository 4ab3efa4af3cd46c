// A fit: the scenario numbers that bring a run closest to measurements,
// minimising
//
//   1/2 sum over every measured value of ((simulated - measured) / sigma)^2
//
// by bounded trust-region Levenberg-Marquardt (Ceres), on the residuals'
// Jacobian from the integrator's forward sensitivities; parameters with
// positive bounds move in their logarithms. Several starts spread over the
// bounds run on threads, each its own local search.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/studies/fit_study.hpp"
#include "app/studies/measured_input.hpp"
#include "app/studies/quantities.hpp"
#include "app/studies/runner.hpp"
#include "scenarios/scenario.hpp"

namespace adm1::studies {

// One measured value the objective counts.
struct FitCell {
  std::size_t series = 0;  // into FitProblem::series()
  std::size_t row = 0;     // of the data
  double time = 0.0;       // d
  double measured = 0.0;
  double sigma = 0.0;  // absolute, in the series' unit
};

struct FitSeries {
  NamedQuantity quantity;
  Sigma sigma;
};

// What one run at a set of parameter values gives the fit.
struct FitEvaluation {
  bool completed = false;
  std::string failure;
  std::vector<double> simulated;    // per cell
  std::vector<double> derivatives;  // cells x parameters: d simulated / d p
  scenarios::Scenario scenario;     // the run's, with its start state
  double objective = 0.0;
};

class FitProblem {
 public:
  // Throws text::InputError naming the fit file's line for a sigma of a
  // series the data lacks, the data file's for a series without a sigma, a
  // relative sigma of a zero value, a time before the run's start; and for
  // data with no value, or fewer values than parameters.
  // `stop`, polled at every step of every run, ends the runs as failures
  // once it says true, so that the fit ends soon after. The runs take their
  // plug-ins from `plugins` when given, else from a cache of the fit's own.
  FitProblem(FitStudy study, MeasuredData data, const std::filesystem::path& plugin_dir,
             std::function<bool()> stop = {},
             std::shared_ptr<host::PluginCache> plugins = nullptr);

  [[nodiscard]] const FitStudy& study() const { return study_; }
  [[nodiscard]] const MeasuredData& data() const { return data_; }
  [[nodiscard]] const std::vector<FitSeries>& series() const { return series_; }
  [[nodiscard]] const std::vector<FitCell>& cells() const { return cells_; }
  [[nodiscard]] std::size_t parameter_count() const { return study_.parameters.size(); }
  [[nodiscard]] const RunContext& context() const { return context_; }

  // The scenario with the parameters at `p` (in their own units), its start
  // state the steady state there when the fit starts from one.
  [[nodiscard]] scenarios::Scenario scenario_at(std::span<const double> p) const;
  // A run at `p`, with the derivatives when asked. Never throws for a run
  // that fails: it comes back with the reason.
  [[nodiscard]] FitEvaluation evaluate(std::span<const double> p, bool derivatives) const;

 private:
  // The scenario at p with the start state it has under the fit's start,
  // or the reason there is none.
  [[nodiscard]] std::optional<std::string> prepare(scenarios::Scenario& s) const;

  FitStudy study_;
  MeasuredData data_;
  RunContext context_;
  std::vector<FitSeries> series_;
  std::vector<FitCell> cells_;
  std::vector<double> sample_times_;  // the data's times within the run, each once
};

// One local search.
struct FitSearch {
  std::vector<double> start;     // in the parameters' units
  std::vector<double> estimate;  // where it ended
  double objective = 0.0;
  bool usable = false;  // the search ended at a point the model could run
  std::string message;  // the solver's word on how it ended
  int iterations = 0;
  std::size_t runs = 0;
};

struct FitResult {
  std::vector<FitSearch> searches;  // in start order; the first from the file's starts
  std::size_t best = 0;
  std::size_t reached_best = 0;  // searches that ended at the best objective
  std::size_t runs = 0;          // model runs, all searches and the final one
  double wall_seconds = 0.0;
  FitEvaluation at_best;  // with derivatives
};

// The starts of the searches: the file's, then points of a Latin hypercube
// over the bounds (in the logarithms where the parameters move in them) from
// the study's seed, the same on every machine.
[[nodiscard]] std::vector<std::vector<double>> fit_starts(const FitStudy& study);

// One local search from `start`; with `held`, that parameter stays at its
// start while the others move (a point of its profile).
[[nodiscard]] FitSearch search(const FitProblem& problem, const std::vector<double>& start,
                               std::optional<std::size_t> held);

// Runs the searches on `jobs` threads. Throws std::runtime_error when no
// search ends at a point the model can run, naming the first's reason.
[[nodiscard]] FitResult fit(const FitProblem& problem, std::size_t jobs);

}  // namespace adm1::studies
