// The health over a run as the module gives it, for one digester and for
// every stage of a flowsheet alike: the episodes as the command's JSON lists
// them, the days by condition key, and the episodes as a pandas table.
#include <fmt/format.h>
#include <pybind11/pybind11.h>

#include <string>

#include "app/core/report.hpp"
#include "python/bindings.hpp"

namespace adm1::python {

py::module_ import_pandas(const char* who) {
  try {
    return py::module_::import("pandas");
  } catch (const py::error_already_set& e) {
    if (!e.matches(PyExc_ImportError)) throw;
    throw py::import_error(fmt::format("{} needs pandas (Debian: python3-pandas)", who));
  }
}

py::list episodes_list(const model::HealthHistory& history) {
  const py::object loads = py::module_::import("json").attr("loads");
  return loads(core::episodes_json(history).dump());
}

py::dict days_unhealthy(const model::HealthHistory& history) {
  py::dict days;
  for (const model::ConditionName& c : model::kConditions) {
    days[py::str(std::string(c.key))] = history.days(c.condition);
  }
  return days;
}

py::object episodes_frame(const py::list& episodes, const char* who, bool stage_column) {
  const py::module_ pandas = import_pandas(who);
  // The columns of the command's JSON even when there are no episodes, so
  // that a filter on a healthy run finds an empty table.
  py::list columns;
  if (stage_column) columns.append("stage");
  for (const char* name : {"condition", "first", "last", "days", "figure", "worst", "worst_time",
                           "threshold", "unit", "below"}) {
    columns.append(name);
  }
  py::object frame = pandas.attr("DataFrame")(episodes, py::arg("columns") = columns);
  py::dict units;
  for (const char* name : {"first", "last", "days", "worst_time"}) units[name] = "d";
  frame.attr("attrs")["units"] = units;
  return frame;
}

}  // namespace adm1::python
