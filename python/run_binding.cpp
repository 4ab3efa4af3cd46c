// adm1.run: one scenario through one formulation, the GIL released while it
// integrates; the result's signals as numpy arrays by name.
#include <Python.h>
#include <fmt/format.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/core/continuation.hpp"
#include "app/core/formulation.hpp"
#include "app/core/ready_run.hpp"
#include "app/core/report.hpp"
#include "app/core/run_settings.hpp"
#include "app/core/simulation.hpp"
#include "app/formats/text_file.hpp"
#include "model/layout.hpp"
#include "python/bindings.hpp"
#include "scenarios/ion_equilibrium.hpp"
#include "scenarios/physical_checks.hpp"
#include "scenarios/scenario_values.hpp"
#include "text/input_error.hpp"
#include "text/number_text.hpp"
#include "text/shown.hpp"

namespace adm1::python {
namespace {

namespace fs = std::filesystem;
using scenarios::Scenario;

// Where a run stopped early, and why.
struct Failure {
  // Can be later than last_sample: with a row each day and a stop at 3.4 d, the outputs may have
  // been computed at 3.4 while the last row is that of day 3.
  double time;         // d, the last time the diagram's outputs were computed
  double last_sample;  // d, the time of the last recorded row
  std::string reason;
  std::string message;  // as the command prints it
};

// What adm1.run hands to Python, filled by make_result. Its members are Python objects, so it must
// be made, copied and destroyed with the GIL held. `states` and `figures` stay None unless they
// were asked for, which tells "not recorded" from an empty dict.
struct Result {
  std::string model;
  double days = 0.0;
  py::array_t<double> time;
  py::dict effluent;
  py::object states = py::none();
  py::object figures = py::none();
  py::dict units;  // keyed as the columns of to_pandas()
  py::dict stats;
  std::optional<Failure> failure;
  std::shared_ptr<Scenario> end_scenario;  // started from the last sample; null without one
  py::list health;                         // at the last sample
  py::list episodes;                       // over every sample, as the command's JSON
  py::dict days_unhealthy;                 // by condition key
};

// The samples as the engine hands them over, gathered without the GIL.
struct Samples {
  // Both flags are set before the run starts, since the sample callback reads them at each sample;
  // a vector whose flag is false stays empty.
  bool with_states = false;
  bool with_figures = false;
  std::vector<double> times;
  std::vector<double> effluent;  // row-major, one row per sample
  std::vector<double> states;
  std::vector<double> figures;
};

// One array per name, each a contiguous row of one (names x samples) array.
py::dict by_name(std::span<const model::Signal> names, const std::vector<double>& rows,
                 std::size_t samples, py::dict& units, std::string_view unit_prefix) {
  // `rows` must hold samples * names.size() values in the order of `names`; nothing here checks
  // it. With no samples each name still gets an array, of length 0.
  const std::size_t width = names.size();
  py::array_t<double> columns({width, samples});
  double* out = columns.mutable_data();
  for (std::size_t c = 0; c < width; ++c) {
    // Turns sample rows into signal rows. With 2 names and 3 samples, the second name (c = 1) at
    // the first sample (r = 0) moves from rows[1] to out[3], and its three values then lie side by
    // side.
    for (std::size_t r = 0; r < samples; ++r) out[c * samples + r] = rows[r * width + c];
  }
  py::dict arrays;
  for (std::size_t c = 0; c < width; ++c) {
    const std::string name(names[c].name);
    // Indexing with one integer gives a numpy view, not a copy, so keeping a single signal alive
    // keeps the whole shared array alive.
    arrays[py::str(name)] = columns[py::int_(c)];
    // The prefix goes on the key of the unit alone; the arrays keep the bare name. A state is thus
    // found as NAME in `states` and as state.NAME in `units`.
    units[py::str(std::string(unit_prefix) + name)] = std::string(names[c].unit);
  }
  return arrays;
}

py::dict stats_dict(const host::Stats& st) {
  py::dict stats;
  stats["steps"] = st.steps;
  stats["rhs_evals"] = st.rhs_evals;
  stats["jac_evals"] = st.jac_evals;
  stats["lin_rhs_evals"] = st.lin_rhs_evals;
  stats["lin_setups"] = st.lin_setups;
  stats["error_test_failures"] = st.error_test_failures;
  stats["nonlinear_failures"] = st.nonlinear_failures;
  stats["wall_seconds"] = st.wall_seconds;
  return stats;
}

// The remedy the module offers when a run reaches the step limit.
constexpr std::string_view kStepLimitRemedy = "max_steps= (or max_steps in the scenario's [run])";

// Turns the gathered samples and the engine's outcome into Python objects, so it needs the GIL. It
// serves completed and stopped runs alike: a stop sets `failure` beside whatever was recorded, and
// run() decides whether that becomes an exception.
std::shared_ptr<Result> make_result(const Scenario& s, const core::SimulationResult& sim,
                                    const Samples& samples) {
  auto result = std::make_shared<Result>();
  result->model = std::string(scenarios::model_name(s.run.model));
  result->days = s.run.days;
  const std::size_t n = samples.times.size();
  // Given no base object, array_t copies the times, so the result does not depend on `samples`, a
  // local of run().
  result->time = py::array_t<double>(static_cast<py::ssize_t>(n), samples.times.data());
  result->units["time"] = "d";
  // The names come from the simulation, not from a fixed table, because the width of the effluent
  // depends on the formulation.
  result->effluent = by_name(sim.names, samples.effluent, n, result->units, "");
  if (samples.with_states) {
    result->states = by_name(model::state::kSignals, samples.states, n, result->units, "state.");
  }
  if (samples.with_figures) {
    // Figures carry no prefix, so their names must differ from the effluent's: units and the
    // columns of to_pandas() are keyed by them, and a shared name would replace the earlier entry.
    result->figures = by_name(model::figure::kSignals, samples.figures, n, result->units, "");
  }
  result->stats = stats_dict(sim.outcome.stats);
  // Without a last effluent there is nothing to judge and the list stays empty, just as it does
  // for a healthy digester.
  if (!sim.last_effluent.empty())
    result->health = health_flags(s, sim.last_effluent, sim.last_figures);
  result->episodes = episodes_list(sim.health);
  result->days_unhealthy = days_unhealthy(sim.health);
  // This looks at the simulation's own last states, not at samples.states, so an end scenario does
  // not depend on states=True.
  if (!sim.last_states.empty()) {
    result->end_scenario = std::make_shared<Scenario>(core::ended_scenario(s, sim));
  }
  if (!sim.outcome.completed) {
    result->failure = Failure{sim.outcome.t_reached, sim.last_sample_time,
                              core::failure_text(sim.outcome, kStepLimitRemedy),
                              core::stop_message(sim.outcome, kStepLimitRemedy)};
  }
  return result;
}

// The run's settings: the scenario's [run] table with the keywords over it,
// checked as the command checks its options over a scenario file.
Scenario run_scenario(Scenario s, const std::optional<double>& days,
                      const std::optional<double>& every, const std::optional<double>& rtol,
                      const std::optional<double>& atol, const std::optional<double>& max_step,
                      const std::optional<double>& max_steps) {
  // Each setting travels with the name of its source, so that a fault can be reported in the
  // user's terms: a bad value from the file is called `[run] days`, one from a keyword `days`. No
  // keyword overrides start, so its origin never changes.
  core::SettingOrigins origins{.start = "[run] start",
                               .days = "[run] days",
                               .every = "[run] every",
                               .rtol = "[run] rtol",
                               .atol = "[run] atol",
                               .max_step = "[run] max_step",
                               .max_steps = "[run] max_steps"};
  const auto override_with = [](const std::optional<double>& value, double& setting,
                                std::string& origin, const char* name) {
    // It is the presence of the keyword that counts, not its value: days=0 does override the
    // scenario and then has to pass the check.
    if (!value) return;
    setting = *value;
    origin = name;
  };
  override_with(days, s.run.days, origins.days, "days");
  override_with(every, s.run.every, origins.every, "every");
  override_with(rtol, s.run.rtol, origins.rtol, "rtol");
  override_with(atol, s.run.atol, origins.atol, "atol");
  override_with(max_step, s.run.max_step, origins.max_step, "max_step");
  // The step limit is a double like the other settings, so 1e5 is accepted from Python as well as
  // 100000.
  override_with(max_steps, s.run.max_steps, origins.max_steps, "max_steps");
  // Checked once all overrides are in, so a rule tying two settings together sees the final pair
  // and not a mix of old and new. `s` is this function's own copy; the scenario passed in keeps
  // its settings.
  if (const auto fault = core::check_run_settings(s.run, origins)) throw text::InputError(*fault);
  return s;
}

// One finding of the physical checks, for Python.
struct Finding {
  std::string severity;  // "error" or "warning"
  std::string where;
  std::string message;
  std::string text;  // as the command prints it
};

// Copies the finding into plain strings, so the Python object does not depend on the scenario or
// on the list it came from.
Finding finding(const scenarios::Finding& f) {
  // Any severity other than error and warning is shown as "note".
  const char* severity = f.severity == scenarios::Severity::error     ? "error"
                         : f.severity == scenarios::Severity::warning ? "warning"
                                                                      : "note";
  return {severity, f.where, f.message, scenarios::finding_text(f)};
}

// Lets Ctrl-C stop a long run on the main thread, where Python takes its
// signals: every few hundred steps the GIL is taken back for a moment to look.
// Other threads never wait for the GIL during a run.
host::StepObserver interruption_check() {
  // Call this with the GIL held, before the run releases it, because it asks Python which thread
  // this is. On any thread but the main one it returns an empty observer.
  const py::module_ threading = py::module_::import("threading");
  if (!threading.attr("current_thread")().is(threading.attr("main_thread")())) return {};
  // The count is shared through a pointer, so copies of the observer carry on one count instead of
  // each starting again from 0.
  auto steps = std::make_shared<long>(0);
  return [steps](double, host::Diagram&) {
    constexpr long kStepsBetweenChecks = 500;
    // Leaves before touching the GIL on 499 steps out of 500; the first look comes at step 500,
    // the next at 1000.
    if (++*steps % kStepsBetweenChecks != 0) return;
    const py::gil_scoped_acquire gil;
    // A nonzero result means that a signal handler raised, KeyboardInterrupt for Ctrl-C by
    // default. error_already_set picks up that pending exception, which needs the GIL taken above,
    // and carries it out through the integrator to run().
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
  };
}

// Merges and checks the settings, prepares the run, integrates without the GIL while a callback
// gathers plain vectors, then takes the GIL back to build the Result. Trouble leaves in three
// ways: Python errors and InputError pass through unchanged, other C++ exceptions become RunError
// without a result, and an early stop of the integrator gives a Result with `failure` set, which
// `check` turns into a RunError carrying it.
py::object run(const std::optional<std::shared_ptr<Scenario>>& scenario_arg,
               const std::optional<std::string>& model, const std::optional<double>& days,
               const std::optional<double>& every, bool states, bool figures,
               const py::object& influent, bool check, bool strict,
               const std::optional<double>& rtol, const std::optional<double>& atol,
               const std::optional<double>& max_step, const std::optional<double>& max_steps,
               const std::optional<fs::path>& plugin_dir, double max_rows) {
  const Scenario merged = run_scenario(scenario_argument(scenario_arg, model), days, every, rtol,
                                       atol, max_step, max_steps);
  // The samples are kept in memory: the command's limit on rows holds here too.
  if (!(max_rows >= 0.0)) {
    // The negated comparison brings NaN here as well as negative numbers; `max_rows < 0` would let
    // NaN through.
    throw text::InputError(
        fmt::format("max_rows must be a number of rows >= 0, got {}", text::number_text(max_rows)));
  }
  // Judged on the merged settings, so overridden `days` and `every` count, and done before a
  // plug-in is looked for or an influent is read.
  if (const auto fault = core::row_limit_fault(merged.run, max_rows, "max_rows=")) {
    throw text::InputError(*fault);
  }
  const fs::path plugins_from = plugin_dir_argument(plugin_dir);
  // `ready` is given a bare pointer to the cache, so this shared pointer keeps the cache alive. It
  // is declared before `ready` and is therefore destroyed after it.
  const std::shared_ptr<host::PluginCache> plugins = module_plugins();
  // An optional, because the prepared run is built inside the try block but used long after it.
  std::optional<core::ReadyRun> ready;
  try {
    ready.emplace(
        core::ready_run(merged, {.plugin_dir = plugins_from,
                                 .plugins = plugins.get(),
                                 .influent = influent_from_python(influent, merged),
                                 .findings =
                                     [strict](const std::vector<scenarios::Finding>& findings) {
                                       // Called while the GIL is still held, so it may issue
                                       // Python warnings or raise; what it raises goes through the
                                       // handlers below.
                                       report_findings(findings, strict, "run");
                                     },
                                 .origins = nullptr}));
  } catch (const py::error_already_set&) {
    // Python errors are std::exceptions too, so they need a handler ahead of the general one.
    // Rethrown as they are, they keep their type, and a failed import or a warning turned into an
    // error reaches the caller as itself.
    throw;
  } catch (const text::InputError&) {
    throw;
  } catch (const std::exception& e) {
    // Nothing has been integrated yet, so the error carries neither a result nor a failure.
    raise_run_error(e.what(), py::none(), py::none());
  }
  // From here on the settings are read from the prepared run, not from `merged`, so that the
  // sizes, the result and the end scenario describe the scenario being integrated.
  const Scenario& s = ready->scenario();
  const host::StepObserver observer = interruption_check();

  Samples samples;
  // Samples at 0, every interval and the end; a run that stops early takes
  // fewer, and a very long one grows the vectors as it goes.
  constexpr double kMostReserved = 1e5;
  // The 2 covers the sample at 0 and an end that falls off the grid: days = 10 and every = 3 give
  // 3 + 2 = 5, for the samples at 0, 3, 6, 9 and 10. Taking the minimum before the cast keeps a
  // huge quotient from overflowing it.
  const auto expected =
      static_cast<std::size_t>(std::min(s.run.days / s.run.every, kMostReserved)) + 2;
  samples.times.reserve(expected);
  samples.effluent.reserve(expected * core::formulation(s.run.model).effluent_width);
  samples.with_states = states;
  samples.with_figures = figures;
  // Runs without the GIL, so it must touch no Python object. It copies the values out of the
  // sample, and each row is appended whole, which keeps the vectors row-major as by_name expects.
  // `samples` is captured by reference and outlives the run.
  const core::SampleCallback keep = [&samples](const core::Sample& sample) {
    samples.times.push_back(sample.time);
    samples.effluent.insert(samples.effluent.end(), sample.effluent.begin(), sample.effluent.end());
    if (samples.with_states) {
      samples.states.insert(samples.states.end(), sample.states.begin(), sample.states.end());
    }
    if (samples.with_figures) {
      samples.figures.insert(samples.figures.end(), sample.figures.begin(), sample.figures.end());
    }
  };
  std::optional<core::SimulationResult> sim;
  // Carries the message out of the block below: raising RunError makes Python objects, which must
  // wait until the GIL is back.
  std::string run_failure;
  {
    // Scoped to the block so that the GIL is taken back on each way out, exceptions included.
    // Until then no Python object may be created, copied or released on this thread, except under
    // a gil_scoped_acquire as in interruption_check().
    const py::gil_scoped_release released;
    try {
      sim = ready->run(keep, observer);
    } catch (const py::error_already_set&) {
      // The path of Ctrl-C: the observer's exception comes out of the integrator here and goes on
      // to Python as KeyboardInterrupt.
      throw;
    } catch (const text::InputError&) {
      throw;
    } catch (const std::exception& e) {
      // `sim` stays empty on this path, and that is what the test after the block relies on.
      run_failure = e.what();
    }
  }
  // raise_run_error must not return here, since the next step reads *sim.
  if (!sim) raise_run_error(run_failure, py::none(), py::none());

  const std::shared_ptr<Result> result = make_result(s, *sim, samples);
  // An early stop is no C++ exception: it arrives as a simulation that did not complete. With
  // check=True the error still carries the result, so the rows recorded up to the stop are not
  // lost; with check=False the caller has to look at `failure`.
  if (result->failure && check) {
    raise_run_error(result->failure->message, py::cast(result), py::cast(*result->failure));
  }
  return py::cast(result);
}

// Gathers the signals into one dict and hands it to pandas. Python dicts keep their insertion
// order, so the order of the loops is the order of the columns: effluent, states, figures.
py::object to_pandas(const Result& r) {
  const py::module_ pandas = import_pandas("Result.to_pandas");
  py::dict columns;
  for (const auto item : r.effluent) columns[item.first] = item.second;
  if (!r.states.is_none()) {
    for (const auto item : py::dict(r.states)) {
      // The same prefix as make_result gives the units of the states; change one without the other
      // and attrs['units'] no longer matches the columns.
      columns[py::str(fmt::format("state.{}", item.first.cast<std::string>()))] = item.second;
    }
  }
  if (!r.figures.is_none()) {
    for (const auto item : py::dict(r.figures)) columns[item.first] = item.second;
  }
  // An index named `time` is also what frame_columns in the influent binding accepts in place of a
  // `time` column.
  const py::object index = pandas.attr("Index")(r.time, py::arg("name") = "time");
  py::object frame = pandas.attr("DataFrame")(columns, py::arg("index") = index);
  // The frame receives the result's own units dict and not a copy, so a change made through one
  // shows in the other.
  frame.attr("attrs")["units"] = r.units;
  frame.attr("attrs")["model"] = r.model;
  return frame;
}

}  // namespace

// Finding is registered ahead of `check`, which returns a list of them, so that the signature
// pybind11 writes into the docstring shows the Python name instead of the C++ one.
void bind_run(py::module_& m) {
  py::class_<Failure>(m, "RunFailure", "Where and why a run stopped before its end.")
      .def_readonly("time", &Failure::time, "d: the last time the digester's outputs were computed")
      .def_readonly("last_sample", &Failure::last_sample, "d: the time of the last recorded row")
      .def_readonly("reason", &Failure::reason, "What stopped the integrator.")
      .def("__str__", [](const Failure& f) { return f.message; })
      .def("__repr__",
           [](const Failure& f) { return fmt::format("<adm1.RunFailure: {}>", f.message); });

  py::class_<Finding>(m, "Finding", "One finding of the physical checks of a scenario.")
      .def_readonly("severity", &Finding::severity,
                    "'error', 'warning' or 'note' (what a user should know; never refuses a "
                    "run, not even with strict=True)")
      .def_readonly("where", &Finding::where,
                    "The file and line, 'scenario' for a value set otherwise, or empty.")
      .def_readonly("message", &Finding::message)
      .def("__str__", [](const Finding& f) { return f.text; })
      .def("__repr__", [](const Finding& f) { return fmt::format("<adm1.Finding {}>", f.text); });

  m.def(
      "check",
      [](const std::optional<std::shared_ptr<Scenario>>& scenario_arg, const py::object& influent) {
        // Works on a copy, so the temperature step below does not alter the caller's scenario.
        // None stands for the default scenario.
        Scenario s = scenario_arg ? **scenario_arg : scenarios::default_scenario();
        // Has to come before the influent and the checks, since both read `s`.
        scenarios::follow_temperature(s);  // as a run does
        const std::optional<scenarios::InfluentTable> table = influent_from_python(influent, s);
        std::vector<Finding> findings;
        // Errors are listed like warnings here, not raised. Without a dynamic influent the checks
        // get a null table; otherwise the pointer refers to the local `table`, which lives until
        // the list is complete.
        for (const scenarios::Finding& f :
             scenarios::check_scenario(s, nullptr, table ? &*table : nullptr)) {
          findings.push_back(finding(f));
        }
        return findings;
      },
      py::arg("scenario") = py::none(), py::kw_only(), py::arg("influent") = py::none(),
      "The physical checks a run makes first: values no digester can have (errors) and "
      "suspect ones (warnings), as a list of Finding.");

  // The shared_ptr holder matches what make_result returns, so py::cast wraps that same object
  // instead of copying it. The attributes cannot be reassigned from Python, but the arrays, dicts
  // and lists behind them can still be changed in place.
  py::class_<Result, std::shared_ptr<Result>>(
      m, "Result",
      "The samples of one run: `time` (d) and the digester's `effluent` (and `states` when "
      "asked for) as numpy arrays by name, at every output interval, 0 and the end included.")
      .def_readonly("model", &Result::model, "The formulation: ode, dae-ph or dae-ph-h2.")
      .def_readonly("days", &Result::days, "d: the simulated time asked for.")
      .def_readonly("time", &Result::time, "d: the sample times.")
      .def_readonly("effluent", &Result::effluent,
                    "The effluent by name, one array per name over the samples.")
      .def_readonly("states", &Result::states,
                    "The digester's 42 states by name, or None unless the run had states=True.")
      .def_readonly("figures", &Result::figures,
                    "The plant figures (gas at normal conditions, OLR, HRT, COD removal, ...) by "
                    "name, or None unless the run had figures=True.")
      .def_readonly("units", &Result::units,
                    "The unit of every signal, keyed as the columns of to_pandas(): 'time', the "
                    "effluent names, 'state.' and the state names, the figure names.")
      .def_readonly("stats", &Result::stats,
                    "Integrator steps, right-hand-side and Jacobian evaluations, wall time (s).")
      .def_readonly("failure", &Result::failure,
                    "None for a completed run, else a RunFailure with the time and the reason.")
      .def_readonly("health", &Result::health,
                    "What an operator would be warned of at the last sample alone (souring, "
                    "alkalinity loss, overload, ammonia or hydrogen inhibition, washout, low "
                    "methane content): one dict per flag with the condition, the figure, its "
                    "value, the threshold and the unit; empty for a healthy digester. The "
                    "whole run's health is `episodes`.")
      .def_readonly("episodes", &Result::episodes,
                    "The health over every sample: one dict per episode, in the order they "
                    "began, with the condition, its first and last sample time (d), the days it "
                    "held, its figure, the worst value and when (worst_time), the threshold and "
                    "the unit; as the command's JSON health.episodes. Empty for a run healthy "
                    "throughout.")
      .def_readonly("days_unhealthy", &Result::days_unhealthy,
                    "The days each condition held over the run, by condition key (souring, "
                    "alkalinity_loss, overload, ammonia_inhibition, hydrogen_inhibition, "
                    "washout, low_methane_content).")
      .def(
          "episodes_to_pandas",
          [](const Result& r) {
            // One digester has no stages, so the `stage` column is left out.
            return episodes_frame(r.episodes, "Result.episodes_to_pandas", false);
          },
          "The episodes as a pandas DataFrame, one row each; attrs['units'] gives the unit "
          "of the time columns.")
      .def_readonly("end_scenario", &Result::end_scenario,
                    "The run's scenario with the last sample as its start state (and the "
                    "solvers' start values from it) and its time as [run] start, as "
                    "`adm1 run --save-state` writes it; "
                    "None if nothing was recorded.")
      .def_property_readonly(
          "completed", [](const Result& r) { return !r.failure.has_value(); },
          "True if the run reached its end.")
      .def("to_pandas", &to_pandas,
           "The samples as a pandas DataFrame indexed by time: the effluent names, then the "
           "states as 'state.NAME', then the plant figures; attrs['units'] gives every "
           "column's unit.")
      .def("__repr__", [](const Result& r) {
        // Reads like `<adm1.Result ode: 101 samples>`; for a run that stopped early, a comma and
        // the failure's message follow the count.
        return fmt::format("<adm1.Result {}: {} samples{}>", r.model, r.time.size(),
                           r.failure ? fmt::format(", {}", r.failure->message) : std::string());
      });

  // pybind11 matches these names to the parameters of run() by position, so both lists must keep
  // the same order: swapping `states` with `figures`, or `check` with `strict`, would still
  // compile. Everything after `scenario` is keyword-only. A None for a [run] setting leaves the
  // scenario's value in force.
  m.def("run", &run, py::arg("scenario") = py::none(), py::kw_only(), py::arg("model") = py::none(),
        py::arg("days") = py::none(), py::arg("every") = py::none(), py::arg("states") = false,
        py::arg("figures") = false, py::arg("influent") = py::none(), py::arg("check") = true,
        py::arg("strict") = false, py::arg("rtol") = py::none(), py::arg("atol") = py::none(),
        py::arg("max_step") = py::none(), py::arg("max_steps") = py::none(),
        py::arg("plugin_dir") = py::none(), py::arg("max_rows") = core::kDefaultMaxRows,
        R"(Runs a scenario (default: the default scenario) through one formulation.

model, days, every, rtol, atol, max_step, max_steps: override the scenario's [run]
  table, as the command's options do (model "ode", "dae-ph" or "dae-ph-h2"; times in
  days; max_steps the integrator steps allowed from one output time or influent
  breakpoint to the next).
states: also record the digester's 42 states.
figures: also record the plant figures at every sample.
influent: a dynamic influent over the scenario's constant one: a pandas DataFrame (a
  `time` column or an index named `time`, in days, and influent names as columns), a
  dict of names to arrays with a "time" entry, or the path of a CSV file; None takes
  the scenario's own.
check: raise RunError if the integrator stops early (the error's `result` keeps the
  rows up to then); with check=False the result is returned with its `failure` set.
strict: refuse to run on warnings of the physical checks as well as on their errors;
  otherwise the warnings are issued as adm1.ScenarioWarning.
plugin_dir: where the block plug-ins are (default: beside the module).
max_rows: most samples the run may record (default 1e7, as the command's --max-rows);
  a run that would take more is refused before it starts.

The GIL is released while the run integrates, so runs in threads use every core.
Raises InputError for bad input, with the message the command prints.)");
}

}  // namespace adm1::python
