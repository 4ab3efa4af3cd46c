// adm1.trace: the steady states traced along one number of a scenario, as
// `adm1 steady --trace` traces them, the GIL released while it traces; the
// table as numpy arrays by column, and the special points.
#include <fmt/format.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/formulation.hpp"
#include "app/studies/quantities.hpp"
#include "app/studies/trace.hpp"
#include "app/studies/trace_output.hpp"
#include "python/bindings.hpp"
#include "scenarios/scenario_values.hpp"
#include "text/input_error.hpp"
#include "text/number_text.hpp"
#include "text/shown.hpp"

namespace adm1::python {
namespace {

namespace fs = std::filesystem;
using scenarios::Scenario;

// What trace() gives back, filled once by make_trace. The branches are joined into one long table:
// the arrays in columns and the list special have one entry per point, in the same order, while
// branches and special_points have one dict per item. It holds Python objects, so it is built only
// once the GIL is held again.
struct Trace {
  std::string model;
  // Also the key of the traced number's column in columns and units.
  std::string name;  // of the traced number
  std::string unit;
  double today = 0.0;
  std::string margin;
  // None when the trace left no note, so Python need not test for empty text.
  std::optional<std::string> note;
  // Reasons for branches that did not start. They are reported here beside the branches that did
  // and do not raise an error.
  std::vector<std::string> failures;
  py::dict columns;  // "branch", name, "arclength", recorded..., "stable", "max_real_eigenvalue"
  py::list special;  // per point: the label, or ""
  py::list special_points;
  py::list branches;
  py::dict units;
  double wall_seconds = 0.0;
};

// Given no owner for the data, numpy makes its own copy, so the vector may be destroyed
// afterwards. This does not work for vector<bool>, which has no data().
template <typename T>
py::array_t<T> array(const std::vector<T>& values) {
  return py::array_t<T>(static_cast<py::ssize_t>(values.size()), values.data());
}

// Collects each column in a vector, branch after branch, and turns the vectors into arrays at the
// end. Branches of 3 and 2 points give five rows with the branch column 1, 1, 1, 2, 2. Needs the
// GIL.
std::shared_ptr<Trace> make_trace(const studies::TraceStudy& study, const studies::TraceResult& r) {
  auto out = std::make_shared<Trace>();
  out->model = std::string(scenarios::model_name(study.base.run.model));
  out->name = study.number.label();
  out->unit = study.number.unit;
  out->today = r.today;
  out->margin = r.margin;
  if (!r.note.empty()) out->note = r.note;
  out->failures = r.failures;
  out->wall_seconds = r.wall_seconds;
  std::vector<long> branch;
  std::vector<double> value;
  std::vector<double> arclength;
  // One vector per recorded quantity, in the order of study.record; each point's recorded values
  // must follow that same order.
  std::vector<std::vector<double>> recorded(study.record.size());
  std::vector<bool> stable;
  std::vector<double> eigenvalue;
  for (std::size_t b = 0; b < r.branches.size(); ++b) {
    const studies::TraceBranch& br = r.branches[b];
    for (const studies::TracePoint& p : br.points) {
      // Counted from 1, so the first branch is 1 and not 0.
      branch.push_back(static_cast<long>(b + 1));
      value.push_back(p.value);
      arclength.push_back(p.arclength);
      for (std::size_t k = 0; k < recorded.size(); ++k) recorded[k].push_back(p.recorded[k]);
      stable.push_back(p.stable);
      eigenvalue.push_back(p.max_real_eigenvalue);
      // Appended for every point, with or without a label, so that the list stays in step with the
      // columns.
      out->special.append(p.special);
    }
    for (const studies::TraceSpecial& s : br.specials) {
      py::dict point;
      // The same count from 1 as in the branch column, so the two can be matched.
      point["branch"] = b + 1;
      point["kind"] = host::special_kind_name(s.kind);
      point["label"] = s.label;
      point["value"] = s.value;
      point["eigenvalue"] = s.eigenvalue;
      py::dict values;
      for (std::size_t k = 0; k < study.record.size(); ++k) {
        // s.point is an index into this branch's own points, not a row of the joined table.
        values[py::str(study.record[k].name)] = br.points[s.point].recorded[k];
      }
      point["recorded"] = values;
      out->special_points.append(point);
    }
    py::dict info;
    info["origin"] = br.origin;
    info["end"] = br.end;
    info["complete"] = br.complete;
    // The number of rows this branch takes up in the columns; summing the earlier branches' counts
    // gives its first row.
    info["points"] = br.points.size();
    out->branches.append(info);
  }
  // A dict keeps the order of insertion, so the order of these assignments is the order of the
  // columns in the DataFrame.
  out->columns["branch"] = array(branch);
  out->columns[py::str(out->name)] = array(value);
  out->columns["arclength"] = array(arclength);
  out->units[py::str(out->name)] = out->unit;
  out->units["arclength"] = "-";
  for (std::size_t k = 0; k < study.record.size(); ++k) {
    out->columns[py::str(study.record[k].name)] = array(recorded[k]);
    out->units[py::str(study.record[k].name)] = study.record[k].unit;
  }
  py::array_t<bool> stable_array(static_cast<py::ssize_t>(stable.size()));
  // vector<bool> packs its values into bits, whereas numpy wants one byte for each, so they are
  // copied one at a time.
  for (std::size_t i = 0; i < stable.size(); ++i) stable_array.mutable_data()[i] = stable[i];
  out->columns["stable"] = stable_array;
  out->columns["max_real_eigenvalue"] = array(eigenvalue);
  out->units["max_real_eigenvalue"] = "1/d";
  return out;
}

// Gathers the checked arguments in a TraceStudy with the GIL held, runs the trace without it, then
// converts the result. The study owns copies of the scenarios, so Python code running meanwhile
// cannot change them.
py::object trace(const std::optional<std::shared_ptr<Scenario>>& scenario_arg,
                 const std::string& name, double start, double stop,
                 const std::vector<std::string>& record, const std::optional<std::string>& model,
                 bool both_ways, const std::optional<std::shared_ptr<Scenario>>& from_state,
                 const std::optional<double>& tolerance,
                 const std::optional<fs::path>& plugin_dir) {
  studies::TraceStudy study;
  // Set before the quantities are looked up, because the lookup depends on the model, including
  // one given as an override.
  study.base = scenario_argument(scenario_arg, model);
  const fs::path plugins_from = plugin_dir_argument(plugin_dir);
  study.number = studies::traced_number(name);
  study.from = start;
  study.to = stop;
  for (const std::string& q : record) {
    // An unknown name gives an empty result, and the message for it is made with the same model.
    const auto quantity = studies::quantity_by_name(q, study.base.run.model);
    if (!quantity) {
      throw text::InputError(
          fmt::format("record: {}",
                      studies::unknown_quantity_message(text::shown(q), q, study.base.run.model)));
    }
    // A known quantity can still be refused here, with the reason, when a single state does not
    // have it.
    if (const auto why = studies::not_of_a_state(*quantity)) {
      throw text::InputError(fmt::format("record: {}", *why));
    }
    // The caller's order is kept and becomes the order of the recorded columns.
    study.record.push_back(*quantity);
  }
  study.both_ways = both_ways;
  if (from_state) {
    // A copy as well; without from_state the field stays unset and no extra branch is asked for.
    study.from_state = **from_state;
    study.from_state_name = "from_state";
  }
  if (tolerance) {
    // The same limits as in steady(): nan, infinity, zero and negative values are refused, and nan
    // is caught only by isfinite.
    if (!std::isfinite(*tolerance) || *tolerance <= 0.0) {
      throw text::InputError(fmt::format("tolerance must be a scaled residual > 0, got {}",
                                         text::number_text(*tolerance)));
    }
    study.tolerance = *tolerance;
  }
  // The false stands where steady() passes its strict argument; trace() offers no such choice.
  report_findings(scenarios::check_scenario(study.base), false, "traced");

  // Stays empty if the trace throws, which is tested after the block.
  std::optional<studies::TraceResult> result;
  std::string failure;
  const std::shared_ptr<host::PluginCache> plugins = module_plugins();
  {
    // Released for this block only. The calls inside may use the study and the plugin cache, but
    // no Python object.
    const py::gil_scoped_release released;
    try {
      result = studies::run_trace(study, plugins_from, {}, plugins.get());
    } catch (const text::InputError&) {
      // Keeps bad input an InputError; placed after the general handler it would never be reached.
      throw;
    } catch (const std::exception& e) {
      // The message waits here until the GIL is back, since raising the RunError needs it.
      failure = e.what();
    }
  }
  // Must not return, because the result is dereferenced right after it.
  if (!result) raise_run_error(failure, py::none(), py::none());
  return py::cast(make_trace(study, *result));
}

// pandas is imported when this is called and not with the module, so everything else works without
// it.
py::object to_pandas(const Trace& t) {
  py::module_ pandas;
  try {
    pandas = py::module_::import("pandas");
  } catch (const py::error_already_set& e) {
    // Only a failed import gets the hint about the package. Any other error raised while pandas
    // loads is passed on unchanged.
    if (!e.matches(PyExc_ImportError)) throw;
    throw py::import_error("Trace.to_pandas needs pandas (Debian: python3-pandas)");
  }
  // A new dict, so that adding the special column does not alter the trace's own columns. The
  // arrays themselves are not copied at this step.
  py::dict columns;
  for (const auto item : t.columns) columns[item.first] = item.second;
  // Fits as a column because it has one entry per point, as the arrays have.
  columns["special"] = t.special;
  py::object frame = pandas.attr("DataFrame")(columns);
  // This is the same dict object as Trace.units, so a change made through one shows in the other.
  frame.attr("attrs")["units"] = t.units;
  frame.attr("attrs")["model"] = t.model;
  return frame;
}

}  // namespace

// Registers the result type ahead of the function that returns it. Python code cannot construct a
// Trace, as no constructor is bound.
void bind_trace(py::module_& m) {
  py::class_<Trace, std::shared_ptr<Trace>>(
      m, "Trace",
      "Steady states traced along one number of a scenario: every point of every branch as "
      "numpy arrays by column, the special points, and the margin.")
      .def_readonly("model", &Trace::model)
      .def_readonly("name", &Trace::name, "The traced number ('X_ch', 'influent.load', ...).")
      .def_readonly("unit", &Trace::unit)
      .def_readonly("today", &Trace::today, "The traced number's value in the scenario.")
      .def_readonly("margin", &Trace::margin,
                    "Where the branch the trace starts on ends, and from where another stable "
                    "branch lets the digester recover.")
      .def_readonly("note", &Trace::note, "What was not traced and why, or None.")
      .def_readonly("failures", &Trace::failures,
                    "Branches asked for that could not start, each with the reason.")
      .def_readonly("columns", &Trace::columns,
                    "numpy arrays: 'branch' (1, 2, ...), the traced number, 'arclength', each "
                    "recorded quantity, 'stable', 'max_real_eigenvalue' (1/d).")
      .def_readonly("special", &Trace::special, "Per point, its special point's label, or ''.")
      .def_readonly("special_points", &Trace::special_points,
                    "One dict per special point: branch, kind, label, value, eigenvalue "
                    "(complex, 1/d), recorded quantities there.")
      .def_readonly("branches", &Trace::branches,
                    "One dict per branch: origin, end (why it stopped), complete, points.")
      .def_readonly("units", &Trace::units, "The unit of every column.")
      .def_readonly("wall_seconds", &Trace::wall_seconds)
      .def("__getitem__",
           [](const Trace& t, const std::string& column) -> py::object {
             // The labels in special are kept outside columns, so asking for "special" does not
             // find them here; to_pandas is what adds them as a column.
             if (!t.columns.contains(column)) {
               throw py::key_error(fmt::format("no column {}", text::shown(column)));
             }
             // Hands out the stored array and not a copy, so writing into it changes the trace.
             return t.columns[py::str(column)];
           })
      .def("to_pandas", &to_pandas,
           "The table as a pandas DataFrame, one row per point, with a 'special' column; "
           "units in .attrs['units'].")
      .def("__repr__", [](const Trace& t) {
        return fmt::format("<adm1.Trace {} along {}: {}>", t.model, t.name, t.margin);
      });

  // Scenario, name, start, stop and record can be passed by position, the rest only by keyword.
  // The list must follow the order of trace()'s parameters, and the defaults are set here alone,
  // as the C++ function has none.
  m.def("trace", &trace, py::arg("scenario") = py::none(), py::arg("name") = "X_ch",
        py::arg("start") = 1.0, py::arg("stop") = 300.0,
        py::arg("record") = std::vector<std::string>{"pH", "q_ch4_normal", "S_ac"}, py::kw_only(),
        py::arg("model") = py::none(), py::arg("both_ways") = false,
        py::arg("from_state") = py::none(), py::arg("tolerance") = py::none(),
        py::arg("plugin_dir") = py::none(),
        R"(The steady states of a scenario's digester traced along `name` from `start`
to `stop`, as `adm1 steady --trace NAME=START:STOP` traces them: pseudo-arclength
continuation round turning points, the stability of every point from the
eigenvalues, and the turning, branch, Hopf and washout points located on the way.

name: a number of [influent], [parameters] or [volumes] ("X_ch", "Q_D", "T_op",
  "V_liq", "TABLE.NAME"), or "influent.load", a factor on every influent
  concentration at constant flow.
record: effluent elements and plant figures to keep at every point.
both_ways: trace back from the steady state found at `stop` as well.
from_state: a scenario (e.g. SteadyState.scenario) whose start state starts
  another branch, at its own value of `name`, traced both ways.

The GIL is released while it traces.)");
}

}  // namespace adm1::python
