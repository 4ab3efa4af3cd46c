// One run of a study, isolated: its own diagram, block instances and
// integrator, with what it recorded; and the threads that carry many runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/formats/influent_csv.hpp"
#include "app/studies/sweep_study.hpp"
#include "host/plugin_cache.hpp"
#include "scenarios/flowsheet.hpp"
#include "scenarios/scenario.hpp"

namespace adm1::studies {

// What every run of a study shares: where the plug-ins are, and the dynamic
// influent, read once so that all runs see the same table.
struct RunContext {
  std::filesystem::path plugin_dir;
  std::optional<scenarios::InfluentTable> influent;
  // Polled by every run at its steps (from the run's own thread); true ends
  // the run as a failure, so that a study can stop at a signal. None: the
  // runs go to their end.
  std::function<bool()> stop;
  // The plug-ins, loaded once for all the runs (make_context makes it).
  std::shared_ptr<host::PluginCache> plugins;
};

// The context for runs over `base`: reads its influent file, if any. The
// runs take their plug-ins from `plugins` when given (a cache that outlives
// the study, such as a Python session's), else from a new cache.
[[nodiscard]] RunContext make_context(const scenarios::Scenario& base,
                                      std::filesystem::path plugin_dir,
                                      std::shared_ptr<host::PluginCache> plugins = nullptr);

// Throws text::InputError when `table`.`name` is an influent element that a
// column of the context's influent table replaces in every run, so that
// varying it (as `varied_by` says, "the sweep") would change nothing; the
// message names both and the factor that does reach the column.
void check_not_overridden(const RunContext& context, std::string_view table, std::string_view name,
                          std::string_view varied_by);

// Builds the diagram of `base` once, without running it, so that what every
// run would fail on (a plug-in missing from the plug-in directory, a block
// of other widths) is found before the first run. Throws text::InputError
// saying so.
void check_setup(const scenarios::Scenario& base, const RunContext& context);

// A digest of what the runs read from files: the base scenario (and a
// flowsheet's digesters) as written out, and the influent table. Ranks that read different files
// get different digests.
[[nodiscard]] std::uint64_t inputs_digest(const scenarios::Scenario& base,
                                          std::span<const scenarios::Stage> stages,
                                          const RunContext& context);

// What a run recorded of the quantities it watched, each in the order they
// were asked for.
struct Watched {
  bool completed = false;
  double t_reached = 0.0;  // d
  std::string failure;     // why it stopped early, empty if it completed
  std::vector<double> end;
  std::vector<double> min;
  std::vector<double> max;
  std::vector<double> mean;                 // time-weighted, trapezoidal over the samples
  std::vector<double> times;                // d, every sample, with `series`
  std::vector<std::vector<double>> series;  // per element, when asked for
};

// Runs `s` and watches `quantities`. Never throws for a run that fails: a
// diagram that cannot be built and an integrator that stops both come back
// as a failure with the reason.
[[nodiscard]] Watched run_watched(const scenarios::Scenario& s,
                                  std::span<const Quantity> quantities, bool keep_series,
                                  const RunContext& context);
// The same for a flowsheet, whose quantities name their digester or the
// plant's totals.
[[nodiscard]] Watched run_watched(const scenarios::Flowsheet& f,
                                  std::span<const Quantity> quantities, bool keep_series,
                                  const RunContext& context);

// Hands out indices from `next` (until it has none) to `jobs` threads, which
// call `body` with each. The first exception from `body` stops the handing
// out and is rethrown here once every thread has finished.
void run_on_threads(std::size_t jobs, const std::function<std::optional<std::size_t>()>& next,
                    const std::function<void(std::size_t)>& body);

// `body` for 0 .. count-1 on `jobs` threads, in no particular order.
void for_each_index(std::size_t count, std::size_t jobs,
                    const std::function<void(std::size_t)>& body);

// The cores of this machine (at least 1).
[[nodiscard]] std::size_t all_cores();

}  // namespace adm1::studies
