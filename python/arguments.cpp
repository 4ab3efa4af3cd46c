// The keywords every function of the module reads alike: the scenario, the
// formulation over it and the plug-in directory, refused as the command
// refuses its options, with the keyword's name in the message; and a
// notebook's numbers as doubles.
#include <fmt/format.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/core/formulation.hpp"
#include "python/bindings.hpp"
#include "scenarios/scenario.hpp"
#include "scenarios/scenario_values.hpp"
#include "text/input_error.hpp"
#include "text/shown.hpp"

namespace adm1::python {

scenarios::Formulation model_argument(const std::string& model) {
  const auto chosen = scenarios::model_from_name(model);
  if (!chosen) {
    throw text::InputError(fmt::format("model: unknown model {}; choose {}", text::shown(model),
                                       core::model_choices()));
  }
  return *chosen;
}

scenarios::Scenario scenario_argument(
    const std::optional<std::shared_ptr<scenarios::Scenario>>& scenario,
    const std::optional<std::string>& model) {
  scenarios::Scenario s = scenario ? **scenario : scenarios::default_scenario();
  if (const auto fault = scenarios::scenario_fault(s)) throw text::InputError(fault->message);
  if (model) s.run.model = model_argument(*model);
  return s;
}

std::filesystem::path plugin_dir_argument(const std::optional<std::filesystem::path>& plugin_dir) {
  if (!plugin_dir) return module_dir();
  if (!std::filesystem::is_directory(*plugin_dir)) {
    throw text::InputError(
        fmt::format("plugin_dir: {} is not a directory", text::quoted(*plugin_dir)));
  }
  return *plugin_dir;
}

std::optional<DoubleArray> double_array(const py::handle& values, std::string& reason) {
  try {
    return DoubleArray::ensure(
        py::module_::import("numpy").attr("asarray")(values, py::arg("dtype") = "float64"));
  } catch (const py::error_already_set& e) {
    if (!e.matches(PyExc_ValueError) && !e.matches(PyExc_TypeError)) throw;
    reason = e.what();
    return std::nullopt;
  }
}

}  // namespace adm1::python
