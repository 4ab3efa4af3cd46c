#include "app/studies/runner.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "app/core/ready_run.hpp"
#include "app/core/simulation.hpp"
#include "app/formats/influent_csv.hpp"

namespace adm1::studies {

RunContext make_context(const scenarios::Scenario& base, std::filesystem::path plugin_dir) {
  RunContext context{std::move(plugin_dir), std::nullopt, std::make_shared<host::PluginCache>()};
  if (base.influent_file) context.influent = formats::read_influent_csv(*base.influent_file);
  return context;
}

Watched run_watched(const scenarios::Scenario& s, std::span<const Quantity> quantities,
                    bool keep_series, const RunContext& context) {
  const std::size_t n = quantities.size();
  Watched w;
  w.min.assign(n, 0.0);
  w.max.assign(n, 0.0);
  w.mean.assign(n, 0.0);
  if (keep_series) w.series.assign(n, {});
  std::vector<double> integral(n, 0.0);
  std::vector<double> previous(n, 0.0);
  double t_first = 0.0;
  double t_previous = 0.0;
  bool first = true;
  const core::SampleCallback watch = [&](const core::Sample& sample) {
    const double t = sample.time;
    for (std::size_t i = 0; i < n; ++i) {
      const Quantity& q = quantities[i];
      const double y = q.figure ? sample.figures[q.index] : sample.effluent[q.index];
      if (first) {
        w.min[i] = y;
        w.max[i] = y;
      } else {
        w.min[i] = std::min(w.min[i], y);
        w.max[i] = std::max(w.max[i], y);
        integral[i] += 0.5 * (y + previous[i]) * (t - t_previous);
      }
      previous[i] = y;
      if (keep_series) w.series[i].push_back(y);
    }
    if (keep_series) w.times.push_back(t);
    if (first) t_first = t;
    first = false;
    t_previous = t;
  };
  try {
    // The study checked its base scenario once; each run has its copy of the
    // influent read for them all.
    const core::SimulationResult result = core::ready_run(s, {.plugin_dir = context.plugin_dir,
                                                              .plugins = context.plugins.get(),
                                                              .influent = context.influent,
                                                              .findings = {},
                                                              .origins = nullptr})
                                              .run(watch);
    w.completed = result.outcome.completed;
    w.t_reached = result.outcome.t_reached;
    w.failure = result.outcome.completed
                    ? std::string()
                    : core::failure_text(result.outcome, core::kScenarioStepLimit);
  } catch (const std::exception& e) {
    w.completed = false;
    w.failure = e.what();
  }
  if (!w.completed) {
    if (w.failure.empty()) w.failure = "the run did not complete";
    return w;
  }
  w.end = previous;
  for (std::size_t i = 0; i < n; ++i) {
    const double span = t_previous - t_first;
    w.mean[i] = span > 0.0 ? integral[i] / span : previous[i];
  }
  return w;
}

void run_on_threads(std::size_t jobs, const std::function<std::optional<std::size_t>()>& next,
                    const std::function<void(std::size_t)>& body) {
  std::mutex mutex;  // guards `next` and `failure`
  std::exception_ptr failure;
  const auto stop_with = [&](std::exception_ptr e) {
    const std::lock_guard lock(mutex);
    if (!failure) failure = std::move(e);
  };
  const auto work = [&] {
    for (;;) {
      std::optional<std::size_t> index;
      try {
        const std::lock_guard lock(mutex);
        if (failure) return;
        index = next();
      } catch (...) {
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
    for (std::size_t i = 1; i < std::max<std::size_t>(jobs, 1); ++i) threads.emplace_back(work);
    work();
  }
  if (failure) std::rethrow_exception(failure);
}

void for_each_index(std::size_t count, std::size_t jobs,
                    const std::function<void(std::size_t)>& body) {
  std::size_t handed = 0;
  run_on_threads(
      std::min(jobs, count),
      [&]() -> std::optional<std::size_t> {
        if (handed == count) return std::nullopt;
        return handed++;
      },
      body);
}

std::size_t all_cores() { return std::max(1U, std::thread::hardware_concurrency()); }

}  // namespace adm1::studies
