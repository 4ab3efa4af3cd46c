/*
 * Fits scenario numbers to measurements by weighted least squares. Building a FitProblem turns the
 * measured table into a flat list of cells and the distinct times a run must sample; its methods
 * are const afterwards, so concurrent searches share one problem. fit() spreads starts over the
 * bounds, runs search() from each, takes the lowest usable objective and evaluates once more
 * there. search() hands Ceres a cost whose residuals and Jacobian come from FitProblem::evaluate,
 * which sets the parameters, finds the start state, runs the model and picks out each cell's
 * sample.
 */
#include "app/studies/fit.hpp"

#include <ceres/ceres.h>
#include <fmt/format.h>
#include <glog/logging.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "app/core/continuation.hpp"
#include "app/core/steady.hpp"
#include "app/studies/sampling.hpp"
#include "app/studies/sensitivity_run.hpp"
#include "scenarios/influent_table.hpp"
#include "scenarios/scenario_values.hpp"
#include "text/input_error.hpp"
#include "text/number_text.hpp"
#include "text/shown.hpp"

namespace adm1::studies {
namespace {

using text::InputError;
using text::number_text;
using text::shown;

// The steady start's dependence on a parameter, by central differences of
// steady states solved by Newton's method to far below this relative step.
constexpr double kSteadyStep = 1e-4;

// Searches whose objectives differ by less than this, relative, reached the
// same optimum: the solver stops on relative changes well below it.
constexpr double kSameObjective = 1e-5;

// Two times are one sample's when they differ by rounding only.
bool same_time(double a, double b) { return std::abs(a - b) <= 1e-9 * std::max(1.0, std::abs(a)); }

// The parameters as the solver sees them, and back.
double to_solver(const FitParameter& p, double value) { return p.log ? std::log(value) : value; }
// Undoes to_solver up to rounding only: a value at a bound can come back a hair outside it, which
// is why fit_starts clamps.
double from_solver(const FitParameter& p, double theta) { return p.log ? std::exp(theta) : theta; }

}  // namespace

// The members are initialised in their declared order, so study_ is ready when context_ is made
// from its base. The arguments are moved from by then; the body must read study_ and data_
// instead.
FitProblem::FitProblem(FitStudy study, MeasuredData data, const std::filesystem::path& plugin_dir,
                       std::function<bool()> stop, std::shared_ptr<host::PluginCache> plugins)
    : study_(std::move(study)),
      data_(std::move(data)),
      context_(make_context(study_.base, plugin_dir, std::move(plugins))) {
  context_.stop = std::move(stop);
  // Names are checked both ways: here each sigma must have a column, and below each column must
  // have a sigma, so a misspelled series is reported instead of silently dropping out of the fit.
  for (const SeriesSigma& s : study_.sigma) {
    if (data_.find(s.series) == nullptr) {
      throw InputError(fmt::format("{}:{}: [data] sigma.{}: {} has no column {}", study_.source,
                                   s.line, s.series, data_.source, shown(s.series)));
    }
  }
  const double t_start = study_.base.run.start;
  for (const MeasuredSeries& m : data_.series) {
    const auto sigma = std::find_if(study_.sigma.begin(), study_.sigma.end(),
                                    [&](const SeriesSigma& s) { return s.series == m.name; });
    if (sigma == study_.sigma.end()) {
      throw InputError(
          fmt::format("{}: column {} has no sigma in {}'s [data] sigma; give it one, "
                      "or leave the column out with [data.columns] {} = \"\"",
                      data_.source, shown(m.header), study_.source, shown(m.header)));
    }
    const auto quantity = quantity_by_name(m.name, study_.base.run.model);
    if (!quantity) {
      throw InputError(
          fmt::format("{}: column {}: {}", data_.source, shown(m.header),
                      unknown_quantity_message(shown(m.name), m.name, study_.base.run.model)));
    }
    // Taken before the push, so it is the position of the new entry. evaluate() builds its watched
    // quantities from series_ in the same order, so this index also finds the cell's value within
    // a sample.
    const std::size_t index = series_.size();
    series_.push_back(FitSeries{.quantity = *quantity, .sigma = sigma->sigma});
    for (std::size_t r = 0; r < m.values.size(); ++r) {
      // A gap in the table makes no cell, so series may have different numbers of cells and the
      // objective counts only what was measured.
      if (!m.values[r]) continue;
      const double value = *m.values[r];
      const double t = data_.times[r];
      const std::string at = fmt::format("{}:{}: ", data_.source, data_.lines[r]);
      // A time equal to the run's start passes; only earlier ones are refused.
      if (t < t_start) {
        throw InputError(fmt::format("{}time = {} d comes before the run's start at {} d", at,
                                     number_text(t), number_text(t_start)));
      }
      // A relative sigma is a fraction of the measured size: 0.02 on a value of 50 gives 1.0, and
      // abs makes -50 give the same.
      const double absolute =
          sigma->sigma.relative ? sigma->sigma.value * std::abs(value) : sigma->sigma.value;
      // Each residual is divided by this sigma, so it must be above zero; written as a negation,
      // the test refuses NaN as well.
      if (!(absolute > 0.0)) {
        throw InputError(
            fmt::format("{}{} = {}: a relative sigma of a zero value is zero; give "
                        "{} an absolute sigma",
                        at, m.header, number_text(value), m.name));
      }
      cells_.push_back(
          FitCell{.series = index, .row = r, .time = t, .measured = value, .sigma = absolute});
    }
  }
  if (cells_.empty()) throw InputError(fmt::format("{}: no measured value to fit", data_.source));
  // As many values as parameters is still accepted: three cells may fit three parameters.
  if (cells_.size() < study_.parameters.size()) {
    throw InputError(fmt::format("{}: {} measured values cannot fix {} parameters", data_.source,
                                 cells_.size(), study_.parameters.size()));
  }
  // Each time once, however many series were measured then.
  for (const FitCell& c : cells_) sample_times_.push_back(c.time);
  // unique compares neighbours only, so the sort must come first. Of times equal within rounding
  // the first, smallest one stays, so a cell's own time can lie slightly after the time that is
  // sampled for it; evaluate() allows for this.
  std::sort(sample_times_.begin(), sample_times_.end());
  sample_times_.erase(std::unique(sample_times_.begin(), sample_times_.end(), same_time),
                      sample_times_.end());
  // back() is valid because an empty cells_ was refused above. A run from the start to this last
  // time would otherwise have no length.
  if (!(sample_times_.back() > t_start)) {
    throw InputError(
        fmt::format("{}: every measurement is at the run's start, {} d; there is "
                    "nothing for a run to fit",
                    data_.source, number_text(t_start)));
  }
  // The run goes as far as the last measurement, sampled at the
  // measurements alone.
  study_.base.run.days = sample_times_.back() - t_start;
  // With a start at 0 and the last measurement at 30 d, both are 30: the regular output interval
  // is as long as the run, leaving the times in between to sample_times_.
  study_.base.run.every = study_.base.run.days;
}

// Changes s in place and returns nullopt on success, or returns the reason and leaves s as it was.
// With FitStart::scenario the scenario's own start state stands and nothing is solved. Otherwise
// the parameters must already be set in s, since the steady state is solved for them.
std::optional<std::string> FitProblem::prepare(scenarios::Scenario& s) const {
  if (study_.start == FitStart::scenario) return std::nullopt;
  scenarios::Scenario constant = s;
  // A steady state needs an influent that does not change, so the table is frozen at the first
  // measured time, which may be later than the run's start. Only the copy is frozen; s keeps its
  // influent for the run itself.
  if (context_.influent) {
    std::array<double, model::influent::kCount> at_first{};
    scenarios::influent_at(*context_.influent, s.influent, sample_times_.front(), at_first);
    constant.influent = at_first;
    // Leaves the frozen values as the copy's only influent, with no file named beside them.
    constant.influent_file.reset();
  }
  core::SteadyResult steady =
      core::steady_scenario(constant, context_.plugin_dir, context_.plugins.get());
  if (!steady.outcome.found) {
    return fmt::format("no steady state to start from: {}", steady.outcome.failure);
  }
  s = core::with_start_from(std::move(s), steady.effluent, steady.states);
  return std::nullopt;
}

// p[k] belongs to the study's k-th parameter. A missing steady state is thrown here, whereas
// evaluate() returns it; evaluate() calls this inside its try block, so a failure at a shifted
// point ends up as its failure too.
scenarios::Scenario FitProblem::scenario_at(std::span<const double> p) const {
  scenarios::Scenario s = study_.base;
  for (std::size_t k = 0; k < p.size(); ++k) {
    const ScenarioNumber& n = study_.parameters[k].number;
    scenarios::value_by_name(s, n.table, n.name) = p[k];
  }
  if (auto reason = prepare(s)) throw std::runtime_error(*reason);
  return s;
}

// completed turns true only at the very end. On an earlier return failure holds the reason, and
// simulated, derivatives and objective may be partly filled, so callers must test completed before
// they read them.
FitEvaluation FitProblem::evaluate(std::span<const double> p, bool derivatives) const {
  FitEvaluation e;
  const std::size_t np = p.size();
  scenarios::Scenario s = study_.base;
  std::vector<ScenarioNumber> numbers;
  for (std::size_t k = 0; k < np; ++k) {
    const ScenarioNumber& n = study_.parameters[k].number;
    scenarios::value_by_name(s, n.table, n.name) = p[k];
    numbers.push_back(n);
  }
  try {
    if (auto reason = prepare(s)) {
      e.failure = *reason;
      return e;
    }
    // A steady start moves with the parameters: its derivatives start the
    // sensitivities.
    std::vector<double> initial;
    // Only a steady start depends on the parameters. For the scenario's own start state initial
    // stays empty.
    if (derivatives && study_.start == FitStart::steady) {
      const std::size_t n = model::state::kCount;
      initial.assign(np * n, 0.0);
      for (std::size_t k = 0; k < np; ++k) {
        // For p = 0.5 the step is 5e-5, so steady states at 0.50005 and 0.49995 are subtracted and
        // divided by 1e-4. A parameter at zero has no size to scale by and takes 1e-4 itself. Each
        // parameter costs two more steady solves.
        const double h = kSteadyStep * (p[k] != 0.0 ? std::abs(p[k]) : 1.0);
        std::vector<double> shifted(p.begin(), p.end());
        shifted[k] = p[k] + h;
        const scenarios::Scenario up = scenario_at(shifted);
        shifted[k] = p[k] - h;
        const scenarios::Scenario down = scenario_at(shifted);
        for (std::size_t i = 0; i < n; ++i) {
          // One block of kCount state derivatives per parameter, in the order of numbers.
          initial[k * n + i] = (up.initial_state[i] - down.initial_state[i]) / (2.0 * h);
        }
      }
    }
    std::vector<Quantity> watched;
    for (const FitSeries& f : series_) watched.push_back(f.quantity.quantity);
    const SensitivityRun run =
        run_with_sensitivities(s, watched, numbers, context_, sample_times_, std::move(initial));
    if (!run.completed) {
      e.failure =
          fmt::format("the run stopped at t = {} d: {}", number_text(run.t_reached), run.failure);
      return e;
    }
    e.simulated.assign(cells_.size(), 0.0);
    if (derivatives) e.derivatives.assign(cells_.size() * np, 0.0);
    for (std::size_t c = 0; c < cells_.size(); ++c) {
      const FitCell& cell = cells_[c];
      // The samples come in time order; the cell's is the first not before
      // it, or the one just before within rounding.
      auto sample = std::lower_bound(run.times.begin(), run.times.end(), cell.time);
      // lower_bound overshoots when the cell lies just after its sample. With samples at 10 and 20
      // and a cell at 10 + 5e-9 it finds 20, which is not the same time; the sample before it is,
      // as the tolerance at 10 is 1e-8, so the search steps back one. At end() there is nothing to
      // compare, hence that test comes first.
      if (sample != run.times.begin() &&
          (sample == run.times.end() || !same_time(*sample, cell.time)) &&
          same_time(*(sample - 1), cell.time)) {
        --sample;
      }
      // A cell without its sample fails the whole evaluation, since leaving it out would lower the
      // objective and make the point look better than it is.
      if (sample == run.times.end() || !same_time(*sample, cell.time)) {
        e.failure = fmt::format("the run took no sample at t = {} d", number_text(cell.time));
        return e;
      }
      const auto i = static_cast<std::size_t>(sample - run.times.begin());
      e.simulated[c] = run.values[i][cell.series];
      // Simulated 7.04 against measured 7.00 with sigma 0.02 gives r = 2 and adds 2 to the
      // objective.
      const double r = (e.simulated[c] - cell.measured) / cell.sigma;
      e.objective += 0.5 * r * r;
      if (derivatives) {
        for (std::size_t k = 0; k < np; ++k) {
          // Stored row by row, a cell's parameters side by side, the same layout Ceres expects of
          // a Jacobian.
          e.derivatives[c * np + k] = run.derivatives[i][cell.series][k];
        }
      }
    }
    // A NaN or infinite value in any cell carries through the sum, so testing the total covers
    // them all.
    if (!std::isfinite(e.objective)) {
      e.failure = fmt::format("the objective is {}", number_text(e.objective));
      return e;
    }
    // s is given away only here, so a failed evaluation returns a default scenario.
    e.scenario = std::move(s);
    e.completed = true;
  } catch (const InputError&) {
    // Stands before the general handler: a fault of the input leaves as an exception and ends the
    // fit, while other exceptions count as a failed run at this one point, which a search can step
    // back from.
    throw;
  } catch (const std::exception& ex) {
    e.failure = ex.what();
  }
  return e;
}

namespace {

// The residuals (simulated - measured) / sigma and their Jacobian in the
// solver's variables. Ceres asks for the cost at a trial point and, once it
// takes it, for the Jacobian there; one run gives both, so the last is kept.
class FitCost final : public ceres::CostFunction {
 public:
  // Keeps references to both arguments, so the problem and the counter must outlive the cost. All
  // parameters form one block, with one residual per cell.
  FitCost(const FitProblem& problem, std::size_t& runs) : problem_(problem), runs_(runs) {
    set_num_residuals(static_cast<int>(problem.cells().size()));
    mutable_parameter_block_sizes()->push_back(static_cast<int>(problem.parameter_count()));
  }

  // Returning false tells Ceres that the model cannot run at this point: a trial step is then
  // rejected and a shorter one tried, while at the start point the search ends as failed.
  bool Evaluate(double const* const* parameters, double* residuals,
                double** jacobians) const override {
    const std::size_t np = problem_.parameter_count();
    const std::vector<double> theta(parameters[0], parameters[0] + np);
    // The comparison is exact, so any change of theta makes a new run. A failed result is not
    // reused, which also covers the first call, when nothing has been run yet.
    if (theta != last_theta_ || !last_.completed) {
      std::vector<double> p(np);
      for (std::size_t k = 0; k < np; ++k) {
        p[k] = from_solver(problem_.study().parameters[k], theta[k]);
      }
      last_ = problem_.evaluate(p, true);
      last_theta_ = theta;
      last_p_ = std::move(p);
      // Counts model runs, failed ones included, not calls of Evaluate; answers from the kept
      // result are free.
      ++runs_;
    }
    if (!last_.completed) return false;
    const std::vector<FitCell>& cells = problem_.cells();
    for (std::size_t c = 0; c < cells.size(); ++c) {
      // Must stay the same expression as in evaluate(): Ceres takes half the sum of squares, so
      // its final cost is comparable with FitEvaluation::objective.
      residuals[c] = (last_.simulated[c] - cells[c].measured) / cells[c].sigma;
    }
    if (jacobians != nullptr && jacobians[0] != nullptr) {
      for (std::size_t c = 0; c < cells.size(); ++c) {
        for (std::size_t k = 0; k < np; ++k) {
          // The chain rule for p = exp(theta), where dp/dtheta is p itself. With p = 0.5, a
          // derivative of 4 and sigma 0.1 the entry is 4 * 0.5 / 0.1 = 20; without the logarithm
          // it would be 40.
          const double dp_dtheta = problem_.study().parameters[k].log ? last_p_[k] : 1.0;
          jacobians[0][c * np + k] = last_.derivatives[c * np + k] * dp_dtheta / cells[c].sigma;
        }
      }
    }
    return true;
  }

 private:
  const FitProblem& problem_;
  std::size_t& runs_;
  // Evaluate is const in Ceres' interface, hence mutable. Nothing locks these three, so one
  // FitCost must serve one thread: each search makes its own and runs Ceres on a single thread.
  mutable std::vector<double> last_theta_;
  mutable std::vector<double> last_p_;
  mutable FitEvaluation last_;
};

}  // namespace

// Ceres works on theta in place, so theta holds the start before Solve and the result after it.
// The cost counts into out.runs through a reference, so out must stay where it is until Solve
// returns.
FitSearch search(const FitProblem& problem, const std::vector<double>& start,
                 std::optional<std::size_t> held) {
  const std::vector<FitParameter>& parameters = problem.study().parameters;
  const std::size_t np = parameters.size();
  FitSearch out;
  out.start = start;
  std::vector<double> theta(np);
  for (std::size_t k = 0; k < np; ++k) theta[k] = to_solver(parameters[k], start[k]);
  if (held && np == 1) {
    // Nothing left to move: the objective where it is.
    const FitEvaluation e = problem.evaluate(start, false);
    out.runs = 1;
    out.estimate = start;
    out.usable = e.completed;
    out.objective = e.objective;
    out.message = e.completed ? "held" : e.failure;
    return out;
  }
  ceres::Problem least_squares;
  // The problem owns the cost and deletes it. A null loss keeps plain squares, which the
  // comparison with FitEvaluation::objective relies on.
  least_squares.AddResidualBlock(new FitCost(problem, out.runs), nullptr, theta.data());
  if (held) {
    // Fixes one coordinate of the block: with three parameters and held = 1, Ceres moves only 0
    // and 2. The problem owns the manifold too.
    least_squares.SetManifold(
        theta.data(), new ceres::SubsetManifold(static_cast<int>(np), {static_cast<int>(*held)}));
  }
  for (std::size_t k = 0; k < np; ++k) {
    const int i = static_cast<int>(k);
    // Bounds are set in the solver's variables: 0.05 to 5 becomes about -3.00 to 1.61 in
    // logarithms. The logarithm is increasing, so lower stays lower; it needs min > 0, which
    // fit_parameter enforces.
    least_squares.SetParameterLowerBound(theta.data(), i,
                                         to_solver(parameters[k], parameters[k].min));
    least_squares.SetParameterUpperBound(theta.data(), i,
                                         to_solver(parameters[k], parameters[k].max));
  }
  ceres::Solver::Options options;
  options.trust_region_strategy_type = ceres::LEVENBERG_MARQUARDT;
  options.linear_solver_type = ceres::DENSE_QR;
  options.max_num_iterations = 200;
  // The objective carries the integrator's error, some 1e-7 of it at the
  // default tolerances, and half a unit of it is one standard error: a
  // relative change below 1e-6 is neither real nor worth a run, and closer
  // searches only take steps that fail on that noise.
  options.function_tolerance = 1e-6;
  options.gradient_tolerance = 1e-10;
  options.parameter_tolerance = 1e-8;
  options.logging_type = ceres::SILENT;
  options.minimizer_progress_to_stdout = false;
  // The threads are spent one level up, on whole searches.
  options.num_threads = 1;
  ceres::Solver::Summary summary;
  ceres::Solve(options, &least_squares, &summary);
  out.estimate.resize(np);
  // Filled in whether or not the solve succeeded; usable tells whether it means anything.
  for (std::size_t k = 0; k < np; ++k) out.estimate[k] = from_solver(parameters[k], theta[k]);
  out.objective = summary.final_cost;
  // Ceres also calls a solution usable when it stopped at the iteration limit without converging,
  // so usable does not mean converged; message tells the two apart.
  out.usable = summary.IsSolutionUsable() && std::isfinite(summary.final_cost);
  out.message = summary.message;
  out.iterations = static_cast<int>(summary.iterations.size());
  return out;
}

std::vector<std::vector<double>> fit_starts(const FitStudy& study) {
  const std::size_t np = study.parameters.size();
  std::vector<std::vector<double>> starts;
  std::vector<double> first;
  for (const FitParameter& p : study.parameters) first.push_back(p.start);
  starts.push_back(std::move(first));
  // Subtracting from 0 would wrap around to a huge count, so starts = 0 acts like 1: the file's
  // start alone.
  const std::size_t spread = study.starts > 0 ? study.starts - 1 : 0;
  if (spread == 0) return starts;
  Engine engine(study.seed);
  // A stratum of each parameter's range per start, in an order of its own.
  std::vector<std::vector<std::size_t>> strata;
  // The order of draws decides which starts a seed gives: first every permutation, then one number
  // per parameter, point by point. Reordering these loops would change the results of existing
  // seeds.
  for (std::size_t k = 0; k < np; ++k) strata.push_back(permutation(engine, spread));
  for (std::size_t j = 0; j < spread; ++j) {
    std::vector<double> point(np);
    for (std::size_t k = 0; k < np; ++k) {
      const FitParameter& p = study.parameters[k];
      // With spread 4, stratum 2 and a draw of 0.5, u = 2.5 / 4 = 0.625. Over 0.05 to 5 in
      // logarithms that is 0.05 * 100^0.625, about 0.89; on a linear scale it would be about 3.14.
      const double u =
          (static_cast<double>(strata[k][j]) + unit_open(engine)) / static_cast<double>(spread);
      const double lo = to_solver(p, p.min);
      const double hi = to_solver(p, p.max);
      // Going through the logarithm and back can overshoot a bound by rounding, and Ceres refuses
      // a start outside its bounds.
      point[k] = std::clamp(from_solver(p, lo + u * (hi - lo)), p.min, p.max);
    }
    starts.push_back(std::move(point));
  }
  return starts;
}

FitResult fit(const FitProblem& problem, std::size_t jobs) {
  // Ceres logs a search that ends on runs that failed to standard error
  // through glog; the fit reports it itself. glog's level is the process's,
  // so it is set once, before any search.
  static std::once_flag quiet;
  std::call_once(quiet, [] { FLAGS_minloglevel = google::GLOG_FATAL; });
  const auto began = std::chrono::steady_clock::now();
  const std::vector<std::vector<double>> starts = fit_starts(problem.study());
  FitResult result;
  // Sized before the threads begin: each search then writes its own element only, which needs no
  // lock and keeps the order of the starts whichever ends first.
  result.searches.resize(starts.size());
  for_each_index(starts.size(), jobs,
                 [&](std::size_t i) { result.searches[i] = search(problem, starts[i], {}); });
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < result.searches.size(); ++i) {
    const FitSearch& s = result.searches[i];
    result.runs += s.runs;
    // Strictly less, so among equal objectives the earliest start wins and the choice does not
    // depend on thread timing.
    if (s.usable && (!best || s.objective < result.searches[*best].objective)) best = i;
  }
  if (!best) {
    throw std::runtime_error(
        fmt::format("no search found a point the model could run; the first ended: {}",
                    result.searches.front().message));
  }
  result.best = *best;
  const double objective = result.searches[*best].objective;
  for (const FitSearch& s : result.searches) {
    // For a best objective of 50 anything up to 50.0005 counts; below 1 the margin is a fixed
    // 1e-5, so that a nearly perfect fit does not shrink it to nothing. The best search counts
    // itself.
    if (s.usable && s.objective <= objective + kSameObjective * std::max(objective, 1.0)) {
      ++result.reached_best;
    }
  }
  // A search keeps only its estimate and objective, so the simulated values, derivatives and
  // scenario at the best point take one more run.
  result.at_best = problem.evaluate(result.searches[*best].estimate, true);
  ++result.runs;
  if (!result.at_best.completed) {
    throw std::runtime_error(
        fmt::format("the run at the estimates failed: {}", result.at_best.failure));
  }
  result.wall_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  return result;
}

}  // namespace adm1::studies
