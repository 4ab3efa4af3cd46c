// How the module reports what the command prints beside its numbers: a
// refused scenario as InputError, a run that failed as RunError with what it
// recorded, the physical checks' warnings as Python warnings, the health
// flags of a sample.
#include <Python.h>
#include <fmt/format.h>

#include <iterator>
#include <string>

#include "model/plant_health.hpp"
#include "python/bindings.hpp"
#include "text/input_error.hpp"

namespace adm1::python {

// Turns what the engine reports into Python exceptions, warnings and plain dicts. A failed run
// leaves as a RunError carrying its result and failure, findings either refuse with an InputError
// or pass as ScenarioWarning, and health flags become a list of dicts. The functions share no
// state, but they all create Python objects, so the caller must hold the GIL.
void raise_run_error(const std::string& message, const py::object& result,
                     const py::object& failure) {
  const py::object type = py::module_::import("adm1").attr("RunError");
  py::object error = type(message);
  error.attr("result") = result;
  error.attr("failure") = failure;
  // The attributes are set on the instance before it becomes the pending error, because
  // error_already_set takes over whatever Python has pending at that moment.
  PyErr_SetObject(type.ptr(), error.ptr());
  throw py::error_already_set();
}

// The pH is read by index, so effluent must not be empty; the scenario's own parameters are loaded
// again for each call.
py::list health_flags(const scenarios::Scenario& s, std::span<const double> effluent,
                      const model::PlantFigures& figures) {
  py::list flags;
  for (const model::HealthFlag& f : model::health_flags(
           figures, effluent[model::effluent::pH], model::load_parameters(s.parameters.data()))) {
    py::dict flag;
    flag["condition"] = std::string(f.condition);
    flag["figure"] = std::string(f.figure);
    flag["value"] = f.value;
    flag["threshold"] = f.threshold;
    flag["unit"] = std::string(f.unit);
    flag["below"] = f.below;
    flags.append(flag);
  }
  return flags;
}

void report_findings(const std::vector<scenarios::Finding>& findings, bool strict,
                     std::string_view done) {
  if (scenarios::refuses_run(findings, strict)) {
    std::string message;
    bool errors = false;
    for (const scenarios::Finding& f : findings) {
      fmt::format_to(std::back_inserter(message), "{}\n", scenarios::finding_text(f));
      errors = errors || f.severity == scenarios::Severity::error;
    }
    throw text::InputError(fmt::format("{}nothing was {}: {}", message, done,
                                       errors ? "the scenario has values no digester can have"
                                              : "strict=True makes the warnings errors"));
  }
  const py::object category = py::module_::import("adm1").attr("ScenarioWarning");
  for (const scenarios::Finding& f : findings) {
    // A non-zero return means a warning filter turned the warning into an exception. That
    // exception is already pending, so it is passed on and the remaining findings go unreported.
    if (PyErr_WarnEx(category.ptr(), scenarios::finding_text(f).c_str(), 1) != 0) {
      throw py::error_already_set();
    }
  }
}

}  // namespace adm1::python
