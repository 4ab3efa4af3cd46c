// The Python module `adm1`: the digester from a notebook. A thin layer over
// the C++ the `adm1` command runs (scenario files, standard diagrams, the
// engine and its plug-ins), never over the command's text output.
#include <dlfcn.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <filesystem>
#include <memory>

#include "python/bindings.hpp"
#include "text/input_error.hpp"

namespace adm1::python {
namespace {

// An address inside this shared object, for dladdr.
void anchor() {}

}  // namespace

std::filesystem::path module_dir() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&anchor), &info) == 0 || info.dli_fname == nullptr) {
    return std::filesystem::current_path();
  }
  std::error_code error;
  const std::filesystem::path file = std::filesystem::canonical(info.dli_fname, error);
  return (error ? std::filesystem::path(info.dli_fname) : file).parent_path();
}

std::shared_ptr<adm1::host::PluginCache> module_plugins() {
  return py::module_::import("adm1").attr("_plugins").cast<std::shared_ptr<host::PluginCache>>();
}

}  // namespace adm1::python

PYBIND11_MODULE(adm1, m) {
  namespace py = pybind11;
  using namespace adm1::python;
  m.doc() =
      "ADM1 anaerobic digester simulations: scenarios by name, runs through the same engine and "
      "block plug-ins as the `adm1` command, results as numpy arrays.";

  py::register_exception<adm1::text::InputError>(m, "InputError", PyExc_ValueError);
  m.attr("InputError").attr("__doc__") =
      "Bad input: an unknown name, a value out of range, an unreadable file. The message is the "
      "one the `adm1` command prints.";
  const py::object run_error = py::exception<void>(m, "RunError", PyExc_RuntimeError);
  run_error.attr("__doc__") =
      "A run that could not start or stopped before its end. `result` holds what was recorded "
      "up to the stop (None if the run never started), `failure` the time and the reason.";

  const py::object scenario_warning = py::exception<void>(m, "ScenarioWarning", PyExc_UserWarning);
  scenario_warning.attr("__doc__") =
      "A warning of the physical checks: a scenario that can run but looks suspect.";

  m.def(
      "plugin_dir", [] { return module_dir(); },
      "The directory the block plug-ins are loaded from by default: the module's own.");
  // The session's plug-ins, held by the module for as long as it lives.
  py::class_<adm1::host::PluginCache, std::shared_ptr<adm1::host::PluginCache>>(
      m, "_PluginCache", "The block plug-ins loaded in this session, kept for its later runs.");
  m.attr("_plugins") = std::make_shared<adm1::host::PluginCache>();
  m.def(
      "loaded_plugins", [] { return module_plugins()->files(); },
      "The files of the block plug-ins this session has loaded: each is opened by the first run "
      "that needs it and kept for every later run, fit, trace and steady state.");
  // numpy's C API is looked up once, on first use, under a C++ static guard.
  // The first use must not be in two threads at once: the one waiting at the
  // guard would hold the GIL that the other needs to finish importing numpy.
  // Here, at import, nothing else can run.
  (void)py::array_t<double>(0);

  bind_scenario(m);
  bind_run(m);
  bind_steady(m);
  bind_trace(m);
  bind_fit(m);
  bind_layout(m);
  bind_equations(m);
  bind_characterise(m);
  bind_flowsheet(m);
}
