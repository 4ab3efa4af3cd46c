/*
 * Runs a study's scenarios or flowsheets, condenses each run into the minimum, maximum, mean and
 * end of its watched quantities, and shares many runs out over threads. A context is made once,
 * with the influent already read and a plugin cache that the runs share; the checks use it to
 * reject a study before any run starts. Each run feeds its samples to a Watcher of its own and
 * returns a failure as a result instead of throwing it. The thread helpers, in contrast, stop
 * handing out work at the first exception.
 */
#include "app/studies/runner.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "app/core/flowsheet_diagram.hpp"
#include "app/core/flowsheet_run.hpp"
#include "app/core/influent_source.hpp"
#include "app/core/ready_run.hpp"
#include "app/core/simulation.hpp"
#include "app/formats/influent_csv.hpp"
#include "app/formats/scenario_file.hpp"
#include "text/input_error.hpp"

namespace adm1::studies {

RunContext make_context(const scenarios::Scenario& base, std::filesystem::path plugin_dir,
                        std::shared_ptr<host::PluginCache> plugins) {
  // A cache passed in is shared with the caller; without one the context gets its own, so the
  // pointer is not null afterwards.
  if (!plugins) plugins = std::make_shared<host::PluginCache>();
  RunContext context{std::move(plugin_dir), std::nullopt, {}, std::move(plugins)};
  context.influent = core::dynamic_influent(base);
  return context;
}

void check_not_overridden(const RunContext& context, std::string_view table, std::string_view name,
                          std::string_view varied_by) {
  // Without an influent file, or for another table, nothing replaces the varied value. Names the
  // file has no column for pass as well.
  if (table != "influent" || !context.influent) return;
  const scenarios::InfluentTable& t = *context.influent;
  for (const model::influent::Index c : t.columns) {
    if (model::influent::kSignals[c].name != name) continue;
    throw text::InputError(fmt::format(
        "[influent] {0} varies in {1}, but the column {0} of the influent file '{2}' replaces "
        "it in every run, so every run would be the same; vary the factor on the column "
        "instead: [influent] scale = {{ {0} = [...] }}",
        name, varied_by, t.source));
  }
}

namespace {

// The statistics of the watched quantities over a run's samples.
class Watcher {
 public:
  // `end` is not sized here: it stays empty until a run completes.
  Watcher(std::size_t n, bool keep_series) : n_(n), keep_series_(keep_series) {
    w_.min.assign(n, 0.0);
    w_.max.assign(n, 0.0);
    w_.mean.assign(n, 0.0);
    if (keep_series) w_.series.assign(n, {});
    integral_.assign(n, 0.0);
    previous_.assign(n, 0.0);
  }

  // One sample, `value(i)` the i-th quantity's value.
  template <class Value>
  void add(double t, const Value& value) {
    for (std::size_t i = 0; i < n_; ++i) {
      const double y = value(i);
      if (first_) {
        w_.min[i] = y;
        w_.max[i] = y;
      } else {
        w_.min[i] = std::min(w_.min[i], y);
        w_.max[i] = std::max(w_.max[i], y);
        // The trapezoid rule weights values by time, as samples need not be evenly spaced. Values
        // 2, 4, 4 at days 0, 1, 3 give 3 + 8 = 11, and over 3 days a mean of 3.67, where a plain
        // average would give 3.33.
        integral_[i] += 0.5 * (y + previous_[i]) * (t - t_previous_);
      }
      previous_[i] = y;
      if (keep_series_) w_.series[i].push_back(y);
    }
    if (keep_series_) w_.times.push_back(t);
    if (first_) t_first_ = t;
    // Cleared only after the loop, as is the previous time below, because every quantity of this
    // sample needs the old state.
    first_ = false;
    t_previous_ = t;
  }

  // Moves the statistics out, so it may be called once only. A failed run keeps the extremes and
  // series gathered so far, but its means stay 0 and its end values empty.
  Watched finish(bool completed, double t_reached, std::string failure) {
    w_.completed = completed;
    w_.t_reached = t_reached;
    w_.failure = std::move(failure);
    if (!w_.completed) {
      if (w_.failure.empty()) w_.failure = "the run did not complete";
      return std::move(w_);
    }
    w_.end = previous_;
    for (std::size_t i = 0; i < n_; ++i) {
      const double span = t_previous_ - t_first_;
      // A single sample spans no time; its value is then the mean, which avoids dividing by zero.
      w_.mean[i] = span > 0.0 ? integral_[i] / span : previous_[i];
    }
    return std::move(w_);
  }

 private:
  std::size_t n_;
  bool keep_series_;
  Watched w_;
  std::vector<double> integral_;
  std::vector<double> previous_;
  double t_first_ = 0.0;
  double t_previous_ = 0.0;
  bool first_ = true;
};

}  // namespace

// Prepares a run and discards it without starting it, so that a faulty setup is reported once
// rather than by every run. An InputError leaves with its own text; other standard exceptions are
// turned into one.
void check_setup(const scenarios::Scenario& base, const RunContext& context) {
  try {
    (void)core::ready_run(base, {.plugin_dir = context.plugin_dir,
                                 .plugins = context.plugins.get(),
                                 .influent = context.influent,
                                 .findings = {},
                                 .origins = nullptr});
  } catch (const text::InputError&) {
    throw;
  } catch (const std::exception& e) {
    throw text::InputError(fmt::format("no run could start: {}", e.what()));
  }
}

std::uint64_t inputs_digest(const scenarios::Scenario& base,
                            std::span<const scenarios::Stage> stages, const RunContext& context) {
  // FNV-1a: not a safeguard against forgery, only against files that differ.
  std::uint64_t hash = 14695981039346656037ULL;
  const auto mix = [&hash](std::string_view bytes) {
    for (const char c : bytes) {
      // Through unsigned char, so that a byte above 127 is not sign-extended into the high bits
      // where char is signed.
      hash ^= static_cast<unsigned char>(c);
      hash *= 1099511628211ULL;
    }
  };
  mix(formats::format_scenario(base));
  for (const scenarios::Stage& stage : stages) {
    mix(stage.name);
    mix(formats::format_scenario(stage.scenario));
  }
  if (context.influent) {
    const auto mix_numbers = [&mix](const std::vector<double>& numbers) {
      // Hashes the bytes of the doubles, so a difference in the last bit counts, and the digest
      // depends on the machine's byte order.
      mix(std::string_view(reinterpret_cast<const char*>(numbers.data()),
                           numbers.size() * sizeof(double)));
    };
    mix_numbers(context.influent->times);
    mix_numbers(context.influent->values);
    // The comma keeps columns 1 and 2 apart from column 12.
    for (const auto column : context.influent->columns) mix(std::to_string(column) + ",");
  }
  return hash;
}

namespace {

// What the watcher kept of a run that ended with `outcome`.
Watched finish(Watcher& watcher, const host::Outcome& outcome) {
  return watcher.finish(
      outcome.completed, outcome.t_reached,
      outcome.completed ? std::string() : core::failure_text(outcome, core::kScenarioStepLimit));
}

}  // namespace

Watched run_watched(const scenarios::Scenario& s, std::span<const Quantity> quantities,
                    bool keep_series, const RunContext& context) {
  Watcher watcher(quantities.size(), keep_series);
  const core::SampleCallback watch = [&](const core::Sample& sample) {
    watcher.add(sample.time, [&](std::size_t i) {
      const Quantity& q = quantities[i];
      // A condition's days are the run's sum, taken from its record at the end.
      if (q.health) return 0.0;
      return q.figure ? sample.figures[q.index] : sample.effluent[q.index];
    });
  };
  try {
    // The study checked its base scenario once; each run has its copy of the
    // influent read for them all.
    const core::SimulationResult result = core::ready_run(s, {.plugin_dir = context.plugin_dir,
                                                              .plugins = context.plugins.get(),
                                                              .influent = context.influent,
                                                              .findings = {},
                                                              .origins = nullptr})
                                              .run(watch, {}, context.stop);
    Watched w = finish(watcher, result.outcome);
    // `end` has elements only after a completed run, so the days can be filled in only then. Only
    // `end` is replaced: a condition's minimum, maximum, mean and series keep the zeros given per
    // sample.
    if (w.completed) {
      for (std::size_t i = 0; i < quantities.size(); ++i) {
        if (!quantities[i].health) continue;
        w.end[i] = result.health.days(static_cast<model::Condition>(quantities[i].index));
      }
    }
    return w;
  } catch (const std::exception& e) {
    // A run that throws becomes a failed result with t_reached 0, however far it came. Left to
    // escape from a body in run_on_threads, the exception would end the work for all indices.
    return watcher.finish(false, 0.0, e.what());
  }
}

Watched run_watched(const scenarios::Flowsheet& f, std::span<const Quantity> quantities,
                    bool keep_series, const RunContext& context) {
  Watcher watcher(quantities.size(), keep_series);
  const double influent_leaving = scenarios::share_leaving(f, scenarios::kInfluentFeed);
  std::vector<std::size_t> at;  // each quantity's stage in the diagram's order
  const bool totals_watched = std::any_of(quantities.begin(), quantities.end(),
                                          [](const Quantity& q) { return q.total && !q.health; });
  const core::StageSampleCallback watch = [&](std::span<const core::StageResult> stages,
                                              std::span<const core::Sample> samples,
                                              std::span<const double> plant_influent) {
    // The order of the stages is known only once samples arrive, so the positions are looked up at
    // the first one and reused. A plant total matches no digester and gets a position past the
    // end, which is not used because `total` is tested first. Any other quantity must name a stage
    // of this flowsheet.
    if (at.empty()) {
      for (const Quantity& q : quantities) {
        const auto it = std::find_if(stages.begin(), stages.end(),
                                     [&](const auto& s) { return s.block.label == q.stage; });
        at.push_back(static_cast<std::size_t>(it - stages.begin()));
      }
    }
    // Worked out once per sample, and only if a total is watched; otherwise the zeros are never
    // read.
    const std::array<double, 4> totals =
        totals_watched ? core::total_values(
                             core::plant_totals(stages, samples, plant_influent, influent_leaving))
                       : std::array<double, 4>{};
    watcher.add(samples.front().time, [&](std::size_t i) {
      const Quantity& q = quantities[i];
      // A condition's days are the run's sum, taken from its record at the end.
      if (q.health) return 0.0;
      if (q.total) return totals[q.index];
      const core::Sample& sample = samples[at[i]];
      return q.figure ? sample.figures[q.index] : sample.effluent[q.index];
    });
  };
  try {
    const core::FlowsheetResult result = core::ready_flowsheet(f, core::flowsheet_diagram(f), "",
                                                               {.plugin_dir = context.plugin_dir,
                                                                .plugins = context.plugins.get(),
                                                                .influent = context.influent,
                                                                .findings = {},
                                                                .origins = nullptr})
                                             .run(watch, {}, context.stop);
    Watched w = finish(watcher, result.outcome);
    if (w.completed) {
      for (std::size_t i = 0; i < quantities.size(); ++i) {
        const Quantity& q = quantities[i];
        if (!q.health) continue;
        const model::HealthHistory& history =
            q.total ? result.plant_health : result.stages[at[i]].health;
        w.end[i] = history.days(static_cast<model::Condition>(q.index));
      }
    }
    return w;
  } catch (const std::exception& e) {
    return watcher.finish(false, 0.0, e.what());
  }
}

// `next` is called under the lock, so it may change plain shared state. `body` runs outside it, on
// several threads at once, and must guard whatever it shares.
void run_on_threads(std::size_t jobs, const std::function<std::optional<std::size_t>()>& next,
                    const std::function<void(std::size_t)>& body) {
  std::mutex mutex;  // guards `next` and `failure`
  std::exception_ptr failure;
  const auto stop_with = [&](std::exception_ptr e) {
    const std::lock_guard lock(mutex);
    // The first failure is kept and later ones are dropped.
    if (!failure) failure = std::move(e);
  };
  const auto work = [&] {
    for (;;) {
      std::optional<std::size_t> index;
      try {
        const std::lock_guard lock(mutex);
        // After a failure no further index is handed out, but bodies already running finish.
        if (failure) return;
        index = next();
      } catch (...) {
        // Leaving the try block released the lock, so stop_with can take the same mutex without
        // deadlock.
        stop_with(std::current_exception());
        return;
      }
      if (!index) return;
      try {
        body(*index);
      } catch (...) {
        stop_with(std::current_exception());
        return;
      }
    }
  };
  {
    std::vector<std::jthread> threads;
    // Counts from 1 because the calling thread works too: 4 jobs start 3 threads, and 0 or 1 job
    // starts none.
    for (std::size_t i = 1; i < std::max<std::size_t>(jobs, 1); ++i) threads.emplace_back(work);
    work();
  }
  // The threads were joined at the end of the block above, so `failure` can be read without the
  // lock.
  if (failure) std::rethrow_exception(failure);
}

void for_each_index(std::size_t count, std::size_t jobs,
                    const std::function<void(std::size_t)>& body) {
  // Needs no atomic, since run_on_threads calls the lambda under its lock. Indices go out in
  // rising order but may finish in any order. With 3 indices and 8 jobs, 3 workers run; with none,
  // the caller finds nothing to do and returns.
  std::size_t handed = 0;
  run_on_threads(
      std::min(jobs, count),
      [&]() -> std::optional<std::size_t> {
        if (handed == count) return std::nullopt;
        return handed++;
      },
      body);
}

// hardware_concurrency may return 0 when the count is unknown, which becomes 1 here.
std::size_t all_cores() { return std::max(1U, std::thread::hardware_concurrency()); }

}  // namespace adm1::studies
