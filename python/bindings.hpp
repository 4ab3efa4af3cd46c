// The pieces of the Python module `adm1`, one file each: the scenario with
// its tables by name, the influent a notebook hands over, and the run.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/plugin_cache.hpp"
#include "model/plant_figures.hpp"
#include "model/plant_health.hpp"
#include "scenarios/influent_table.hpp"
#include "scenarios/physical_checks.hpp"
#include "scenarios/scenario.hpp"

namespace adm1::python {

namespace py = pybind11;

// The directory the module was loaded from; the build puts the block
// plug-ins beside it.
[[nodiscard]] std::filesystem::path module_dir();

// The plug-ins loaded in this session, shared by every run, fit, trace and
// steady state: the module object owns the cache, so a notebook that runs
// many times opens each plug-in once. Call with the GIL held; the cache it
// hands out may then be used from any thread, with the GIL released.
[[nodiscard]] std::shared_ptr<host::PluginCache> module_plugins();

// The formulation the keyword `model` names; text::InputError naming it and
// the choices for any other.
[[nodiscard]] scenarios::Formulation model_argument(const std::string& model);

// The scenario a function is given, the default one when none, refused as
// the command refuses a scenario file, with `model` over its formulation.
[[nodiscard]] scenarios::Scenario scenario_argument(
    const std::optional<std::shared_ptr<scenarios::Scenario>>& scenario,
    const std::optional<std::string>& model);

// The plug-in directory the keyword `plugin_dir` names, else the module's
// own; text::InputError when it names no directory.
// A notebook's numbers as doubles, through NumPy's own conversion; nullopt,
// with NumPy's reason in `reason`, for values that are no numbers.
using DoubleArray = py::array_t<double, py::array::c_style | py::array::forcecast>;
[[nodiscard]] std::optional<DoubleArray> double_array(const py::handle& values,
                                                      std::string& reason);

[[nodiscard]] std::filesystem::path plugin_dir_argument(
    const std::optional<std::filesystem::path>& plugin_dir);

void bind_scenario(py::module_& m);
void bind_run(py::module_& m);
void bind_steady(py::module_& m);
void bind_trace(py::module_& m);
void bind_fit(py::module_& m);
void bind_layout(py::module_& m);
void bind_equations(py::module_& m);
void bind_characterise(py::module_& m);
void bind_flowsheet(py::module_& m);

// What an operator would be warned of at one sample (souring, ammonia
// inhibition, washout, low methane content), from its effluent and its plant
// figures: one dict per flag, as the command's JSON "health" lists them.
[[nodiscard]] py::list health_flags(const scenarios::Scenario& s, std::span<const double> effluent,
                                    const model::PlantFigures& figures);

// The health over a run (python/health.cpp): the episodes as dicts, as the
// command's JSON health.episodes; the days each condition held, by its key;
// the episodes as a pandas DataFrame with those columns (a flowsheet's
// "stage" first), attrs["units"] naming the time columns' unit. `who` names
// the method in the message when pandas is missing.
[[nodiscard]] py::list episodes_list(const model::HealthHistory& history);
[[nodiscard]] py::dict days_unhealthy(const model::HealthHistory& history);
[[nodiscard]] py::object episodes_frame(const py::list& episodes, const char* who,
                                        bool stage_column);
// pandas, or ImportError naming `who` and the Debian package.
[[nodiscard]] py::module_ import_pandas(const char* who);

// Raises adm1.RunError with `result` and `failure` attached to it.
[[noreturn]] void raise_run_error(const std::string& message, const py::object& result,
                                  const py::object& failure);

// The findings of the physical checks: an InputError with all of them when
// they refuse ("nothing was DONE: ..."), else each warning as an
// adm1.ScenarioWarning.
void report_findings(const std::vector<scenarios::Finding>& findings, bool strict,
                     std::string_view done);

// The dynamic influent a run is given: None (the scenario's own file, or
// nothing for its constant influent), the path of a CSV file, a pandas
// DataFrame or a mapping of names to arrays. Throws text::InputError for what
// cannot be an influent.
[[nodiscard]] std::optional<scenarios::InfluentTable> influent_from_python(
    const py::handle& influent, const scenarios::Scenario& s);

}  // namespace adm1::python
