// adm1.steady: the steady state of a scenario's digester, solved directly as
// `adm1 steady` solves it, the GIL released while it solves.
#include <fmt/format.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "app/core/continuation.hpp"
#include "app/core/formulation.hpp"
#include "app/core/report.hpp"
#include "app/core/steady.hpp"
#include "app/formats/text_file.hpp"
#include "python/bindings.hpp"
#include "scenarios/physical_checks.hpp"
#include "scenarios/scenario_values.hpp"
#include "text/input_error.hpp"
#include "text/number_text.hpp"
#include "text/shown.hpp"

namespace adm1::python {
namespace {

namespace fs = std::filesystem;
using scenarios::Scenario;

// What steady() gives back, filled once by make_steady. It is built for a failed search too, and
// then describes where that search ended. Its dicts and list are Python objects, so creating or
// destroying one needs the GIL; that is why it is made only after the block that releases the GIL.
// Attributes cannot be reassigned from Python, but the dicts they return can still be changed.
struct Steady {
  std::string model;
  bool found = false;
  // Set exactly when found is false. The repr and the check in steady() dereference it on that
  // condition alone.
  std::optional<std::string> failure;
  double residual = 0.0;
  double tolerance = 0.0;
  bool stable = false;
  std::optional<double> max_real_eigenvalue;  // 1/d; None if it could not be computed
  py::dict effluent;
  py::dict states;
  py::dict influent;
  py::dict figures;
  // One dict for all the value tables, whose keys carry a prefix where names could collide.
  py::dict units;
  py::dict stats;
  py::list health;
  std::shared_ptr<Scenario> scenario;  // started from where the search ended
};

// Pairs names with values by index and returns them as a dict, adding the units to the caller's
// shared dict on the way. With prefix "state." a signal S_ac is stored under "S_ac" in the result
// and under "state.S_ac" in the units.
py::dict values_by_name(std::span<const model::Signal> names, std::span<const double> values,
                        py::dict& units, std::string_view prefix) {
  py::dict by_name;
  // Stops at the shorter of the two, so neither span is read past its end.
  for (std::size_t i = 0; i < names.size() && i < values.size(); ++i) {
    const std::string name(names[i].name);
    by_name[py::str(name)] = values[i];
    // Without the prefix, a name that occurs in two tables would have its unit overwritten by the
    // later call.
    units[py::str(std::string(prefix) + name)] = std::string(names[i].unit);
  }
  return by_name;
}

// Turns the solver's result into Python values, so it must run with the GIL held. The tolerance
// comes in separately because it is the one the solve was given, whether from the scenario or from
// the caller.
std::shared_ptr<Steady> make_steady(const Scenario& s, const core::SteadyResult& r,
                                    double tolerance) {
  const host::SteadyOutcome& o = r.outcome;
  auto out = std::make_shared<Steady>();
  out->model = std::string(scenarios::model_name(s.run.model));
  out->found = o.found;
  if (!o.found) out->failure = o.failure;
  out->residual = o.residual;
  out->tolerance = tolerance;
  out->stable = o.stable;
  // A nan marks an eigenvalue that was not computed. It becomes None, which Python can test for
  // directly, while nan compares false with everything.
  if (!std::isnan(o.max_real_eigenvalue)) out->max_real_eigenvalue = o.max_real_eigenvalue;
  // The effluent goes without a prefix and shares the bare names in the units with the figures
  // below.
  out->effluent = values_by_name(r.names, r.effluent, out->units, "");
  out->states = values_by_name(model::state::kSignals, r.states, out->units, "state.");
  out->influent = values_by_name(model::influent::kSignals, r.influent, out->units, "influent.");
  // One state has no gas totals since a start: those figures are left out.
  for (std::size_t i = 0; i < model::figure::kCount; ++i) {
    // Skipped before both assignments, so the units list no figure that has no value.
    if (model::is_run_total(i)) continue;
    const model::Signal& f = model::figure::kSignals[i];
    out->figures[py::str(std::string(f.name))] = r.figures[i];
    out->units[py::str(std::string(f.name))] = std::string(f.unit);
  }
  out->units["max_real_eigenvalue"] = "1/d";
  out->health = health_flags(s, r.effluent, r.figures);
  py::dict stats;
  // Most counts come from the solver's outcome; the integrated days and the wall time come from
  // the result around it.
  stats["newton_iterations"] = o.newton_iterations;
  stats["pseudo_steps"] = o.pseudo_steps;
  stats["pseudo_days"] = o.pseudo_time;
  stats["integrated_days"] = r.integrated_days;
  stats["residual_evals"] = o.residual_evals;
  stats["unknowns"] = o.unknowns;
  stats["held"] = o.held;
  stats["wall_seconds"] = r.wall_seconds;
  out->stats = stats;
  // A new scenario, so the caller's keeps its own start state. It is made for a failed search as
  // well, which lets a further attempt go on from where this one stopped.
  out->scenario = std::make_shared<Scenario>(core::with_start_from(s, r.effluent, r.states));
  return out;
}

// Works in three stages: arguments are read and checked with the GIL held, the solve runs without
// it, and the result is built or an error raised once it is held again.
py::object steady(const std::optional<std::shared_ptr<Scenario>>& scenario_arg,
                  const std::optional<std::string>& model, const std::optional<double>& tolerance,
                  bool check, bool strict, const std::optional<fs::path>& plugin_dir) {
  // A local copy. While the GIL is released another Python thread may change the caller's
  // scenario, and the solve must not see that.
  const Scenario s = scenario_argument(scenario_arg, model);
  const fs::path plugins_from = plugin_dir_argument(plugin_dir);
  // Options start from the scenario; a tolerance given by the caller replaces only that one field.
  host::SteadyOptions options = core::steady_options(s);
  if (tolerance) {
    // isfinite is needed for nan, since nan <= 0.0 is false and would slip past the second test.
    // Zero, negative and infinite values are refused too.
    if (!std::isfinite(*tolerance) || *tolerance <= 0.0) {
      throw text::InputError(fmt::format("tolerance must be a scaled residual > 0, got {}",
                                         text::number_text(*tolerance)));
    }
    options.tolerance = *tolerance;
  }
  // The same physical checks as a run's; a dynamic influent is refused by
  // the solve itself.
  report_findings(scenarios::check_scenario(s), strict, "solved");

  // Declared outside the block so that it outlives it; still empty afterwards means the solve
  // threw.
  std::optional<core::SteadyResult> result;
  std::string setup_failure;
  // Fetched while the GIL is held, and kept in a local pointer so that the cache lives until the
  // solve is over.
  const std::shared_ptr<host::PluginCache> plugins = module_plugins();
  {
    // The GIL comes back when this goes out of scope, also when an exception leaves the block.
    // Nothing inside may touch a Python object.
    const py::gil_scoped_release released;
    try {
      result = core::steady_scenario(s, plugins_from, options, plugins.get());
    } catch (const text::InputError&) {
      // Passed on as it is, so that bad input stays an InputError and does not turn into a
      // RunError. The handler must stand first, since the first one that matches is taken.
      throw;
    } catch (const std::exception& e) {
      // Only the text is kept, because raising a RunError creates Python objects and has to wait
      // for the GIL.
      setup_failure = e.what();
    }
  }
  // Without a result there is no state to attach, hence the None. This call must not return, as
  // the next line dereferences the result.
  if (!result) raise_run_error(setup_failure, py::none(), py::none());
  const std::shared_ptr<Steady> out = make_steady(s, *result, options.tolerance);
  // Differs from the failure above: the solver did run, so the state it ended in travels with the
  // error. With check off the same object is returned instead.
  if (!out->found && check) raise_run_error(*out->failure, py::cast(out), py::none());
  return py::cast(out);
}

}  // namespace

// No constructor is bound, so Python gets these objects only from steady() or from the error it
// raises.
void bind_steady(py::module_& m) {
  py::class_<Steady, std::shared_ptr<Steady>>(
      m, "SteadyState",
      "The steady state of a scenario's digester under its constant influent, or where the "
      "search for one ended: values by name, the solver's figures and a scenario that starts "
      "there.")
      .def_readonly("model", &Steady::model)
      .def_readonly("found", &Steady::found, "True if a steady state was found.")
      .def_readonly("failure", &Steady::failure, "Why none was found, or None.")
      .def_readonly("residual", &Steady::residual,
                    "The largest scaled residual where the solve ended (about the relative "
                    "change a Newton step would still make).")
      .def_readonly("tolerance", &Steady::tolerance, "The largest scaled residual accepted.")
      .def_readonly("stable", &Steady::stable,
                    "True if every eigenvalue of the Jacobian there has a negative real part.")
      .def_readonly("max_real_eigenvalue", &Steady::max_real_eigenvalue,
                    "1/d: the largest real part of the Jacobian's eigenvalues, or None.")
      .def_readonly("effluent", &Steady::effluent, "The effluent by name.")
      .def_readonly("states", &Steady::states, "The digester's 42 states by name.")
      .def_readonly("influent", &Steady::influent, "The constant influent by name.")
      .def_readonly("figures", &Steady::figures,
                    "The plant figures by name, but for the gas totals since the start of a "
                    "run (methane_total_normal, biogas_total_normal), which one state has not.")
      .def_readonly("health", &Steady::health,
                    "What an operator would be warned of there, as Result.health.")
      .def_readonly("units", &Steady::units,
                    "The unit of every value: effluent and figure names, 'state.' and "
                    "'influent.' with their names.")
      .def_readonly("stats", &Steady::stats,
                    "Newton iterations, pseudo-time steps and days, days integrated first, "
                    "residual evaluations, unknowns, held states, wall time (s).")
      .def_readonly("scenario", &Steady::scenario,
                    "The scenario with this state as its start state (and the solvers' start "
                    "values from it), as `adm1 steady --save-state` writes it.")
      .def("__repr__", [](const Steady& st) {
        // The failure is read only in the branch where found is false, and there make_steady has
        // set it.
        return st.found
                   ? fmt::format("<adm1.SteadyState {}: found, residual {}>", st.model,
                                 text::number_text(st.residual))
                   : fmt::format("<adm1.SteadyState {}: not found: {}>", st.model, *st.failure);
      });

  // The arguments must be listed in the order of steady()'s parameters, as pybind11 matches them
  // by position. Only the scenario can be passed without its name.
  m.def("steady", &steady, py::arg("scenario") = py::none(), py::kw_only(),
        py::arg("model") = py::none(), py::arg("tolerance") = py::none(), py::arg("check") = true,
        py::arg("strict") = false, py::arg("plugin_dir") = py::none(),
        R"(The steady state of a scenario's digester under its constant influent, as
`adm1 steady` solves it: Newton's method from the start state, pseudo-transient
continuation and stretches of integration when that fails.

model: override the scenario's formulation ("ode", "dae-ph" or "dae-ph-h2").
tolerance: the largest scaled residual accepted (default 1e-11).
check: raise RunError when no steady state is found (its `result` holds where the
  search ended); with check=False that SteadyState is returned with found False.
strict: refuse on warnings of the physical checks as well as on errors.

The GIL is released while it solves. A scenario with a dynamic influent raises
InputError: its steady state would be a time average's.)");
}

}  // namespace adm1::python
