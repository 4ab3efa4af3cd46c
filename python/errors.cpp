// How the module reports what the command prints to its error stream: a
// refused scenario as InputError, a run that failed as RunError with what it
// recorded, the physical checks' warnings as Python warnings.
#include <Python.h>

#include <string>

#include "app/io/input_error.hpp"
#include "python/bindings.hpp"

namespace adm1::python {

void raise_run_error(const std::string& message, const py::object& result,
                     const py::object& failure) {
  const py::object type = py::module_::import("adm1").attr("RunError");
  py::object error = type(message);
  error.attr("result") = result;
  error.attr("failure") = failure;
  PyErr_SetObject(type.ptr(), error.ptr());
  throw py::error_already_set();
}

void report_findings(const std::vector<io::Finding>& findings, bool strict, std::string_view done) {
  if (io::refuses_run(findings, strict)) {
    std::string message;
    bool errors = false;
    for (const io::Finding& f : findings) {
      message += io::finding_text(f) + "\n";
      errors = errors || f.severity == io::Severity::error;
    }
    throw io::InputError(message + "nothing was " + std::string(done) +
                         (errors ? ": the scenario has values no digester can have"
                                 : ": strict=True makes the warnings errors"));
  }
  const py::object category = py::module_::import("adm1").attr("ScenarioWarning");
  for (const io::Finding& f : findings) {
    if (PyErr_WarnEx(category.ptr(), io::finding_text(f).c_str(), 2) != 0) {
      throw py::error_already_set();
    }
  }
}

}  // namespace adm1::python
