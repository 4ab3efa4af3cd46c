// adm1.fit: scenario numbers estimated from measurements as `adm1 fit` does,
// the data a path or what a notebook holds, the GIL released while it works.
#include <fmt/format.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <cmath>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/formats/units.hpp"
#include "app/studies/fit.hpp"
#include "app/studies/fit_file.hpp"
#include "app/studies/fit_profile.hpp"
#include "app/studies/fit_report.hpp"
#include "app/studies/measured_input.hpp"
#include "app/studies/quantities.hpp"
#include "app/studies/runner.hpp"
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
using text::InputError;
using text::shown;

// Estimates scenario numbers from measurements and hands Python the outcome as one object. The
// Python arguments are first turned into plain C++ values (bounds, uncertainties, measured
// series), and bad ones are refused there with an InputError. The fit itself then works on those
// values alone with the GIL released, and its report is turned back into dicts once the GIL is
// held again. Estimates, errors, intervals and units are separate dicts under the same parameter
// names, which the DataFrame conversion relies on.
struct Fit {
  py::dict estimates;
  py::dict std_errors;
  py::dict ci95;
  py::dict profile95;  // with profile=True
  py::dict units;
  py::dict correlation;
  py::dict series;
  py::list findings;
  double objective = 0.0;
  double chi2_per_dof = 0.0;
  std::size_t runs = 0;
  std::size_t starts = 0;
  std::size_t reached_best = 0;
  double wall_seconds = 0.0;
  py::dict report;  // as `adm1 fit --json` prints it
  // A C++ object rather than a Python one, so it can be filled while the GIL is released; the
  // dicts and lists here cannot.
  std::shared_ptr<Scenario> scenario;
  py::object result = py::none();
};

// Copies the values into a vector of its own, so nothing later depends on the Python array and the
// data can be used without the GIL. Both refusals start with `what`, which names the column or
// index at fault.
std::vector<double> numbers(const py::handle& values, const std::string& what) {
  std::string reason;
  const std::optional<DoubleArray> array = double_array(values, reason);
  if (!array) throw InputError(fmt::format("{} does not hold numbers", what));
  if (!*array || array->ndim() != 1) {
    throw InputError(fmt::format("{} must be one-dimensional", what));
  }
  return {array->data(), array->data() + array->size()};
}

// Measurements from a DataFrame (a `time` column or an index named `time`,
// in days) or a dict of arrays; NaN is a missing value.
studies::MeasuredData data_from_columns(const py::handle& data, bool frame) {
  const std::string source = frame ? "data DataFrame" : "data dict";
  studies::MeasuredData out;
  out.source = source;
  std::vector<std::pair<std::string, std::vector<double>>> columns;
  if (frame) {
    const py::object iloc = data.attr("iloc");
    py::ssize_t position = 0;
    for (const py::handle key : data.attr("columns")) {
      if (!py::isinstance<py::str>(key)) {
        throw InputError(fmt::format("{}: column names must be text", source));
      }
      // Equivalent to iloc[:, position]. Reading by position rather than by name keeps two columns
      // of the same name apart, where data[name] would give a DataFrame holding both. The position
      // advances in step with the loop over the column names, so name and values stay paired.
      const py::object values =
          iloc[py::make_tuple(py::slice(py::none(), py::none(), py::none()), py::int_(position++))];
      const std::string name = key.cast<std::string>();
      columns.emplace_back(name,
                           numbers(values, fmt::format("{}: column {}", source, shown(name))));
    }
    // The index is added after all columns and the search below takes the first match, so a `time`
    // column wins over an index of that name. An index with another name, or with none, is
    // ignored.
    const py::object index = data.attr("index");
    if (py::isinstance<py::str>(index.attr("name")) &&
        index.attr("name").cast<std::string>() == "time") {
      columns.emplace_back("time", numbers(index, fmt::format("{}: the index", source)));
    }
  } else {
    for (const py::handle key : data.attr("keys")()) {
      if (!py::isinstance<py::str>(key)) {
        throw InputError(fmt::format("{}: column names must be text", source));
      }
      const std::string name = key.cast<std::string>();
      columns.emplace_back(name,
                           numbers(data[key], fmt::format("{}: column {}", source, shown(name))));
    }
  }
  // This iterator points into `columns`, so the vector must not grow once the search is done. The
  // times are copied out of it straight away.
  const auto time =
      std::find_if(columns.begin(), columns.end(), [](const auto& c) { return c.first == "time"; });
  if (time == columns.end()) {
    throw InputError(fmt::format("{}: no `time` column (d){}", source,
                                 frame ? ", and the index is not named `time`" : ""));
  }
  out.times = time->second;
  // Times must be finite and must not decrease; equal neighbours are accepted. With 0, 1, 1, 0.5
  // the first three rows pass and the last is refused, since 0.5 < 1. A NaN time is refused as
  // well, unlike a NaN in a measured column.
  for (std::size_t r = 0; r < out.times.size(); ++r) {
    out.lines.push_back(r + 1);
    if (!std::isfinite(out.times[r]) || (r > 0 && out.times[r] < out.times[r - 1])) {
      throw InputError(fmt::format("{}: row {}: time = {} {}", source, r,
                                   text::number_text(out.times[r]),
                                   std::isfinite(out.times[r]) ? "comes before the row above's"
                                                               : "is not a number of days"));
    }
  }
  for (const auto& [name, values] : columns) {
    // Skips every column of this name, so an index that lost to a `time` column does not turn up
    // as a measured series.
    if (name == "time") continue;
    // Each series is matched to the times by row number alone, so the lengths must agree exactly.
    // A shorter column is refused, not padded; gaps have to be written as NaN.
    if (values.size() != out.times.size()) {
      throw InputError(fmt::format("{}: column {} has {} values, `time` {}", source, shown(name),
                                   values.size(), out.times.size()));
    }
    studies::MeasuredSeries s;
    s.name = name;
    s.header = name;
    for (const double v : values) {
      // NaN becomes an empty optional, which keeps the row in place so that later values still
      // line up with their times. An infinity is stored for a moment too, but the test that
      // follows throws before the series is added.
      s.values.push_back(std::isnan(v) ? std::nullopt : std::optional<double>(v));
      if (std::isinf(v)) {
        throw InputError(
            fmt::format("{}: column {} holds {}", source, shown(name), text::number_text(v)));
      }
    }
    out.series.push_back(std::move(s));
  }
  return out;
}

// {"k_dis": (min, max)} or {"k_dis": {"start": .., "min": .., "max": .., "log": ..}};
// another table's numbers as "volumes.V_liq".
std::vector<studies::FitParameter> parameters_from(const py::dict& parameters, const Scenario& s) {
  std::vector<studies::FitParameter> out;
  for (const auto& [key, value] : parameters) {
    const std::string label = py::str(key).cast<std::string>();
    // Splits at the first dot only: "volumes.V_liq" gives table "volumes" and name "V_liq", while
    // "k_dis" has no dot and falls to table "parameters". Whether the name exists in that table is
    // left to fit_parameter.
    const std::size_t dot = label.find('.');
    const std::string table = dot == std::string::npos ? "parameters" : label.substr(0, dot);
    const std::string name = dot == std::string::npos ? label : label.substr(dot + 1);
    // These stay empty unless the caller gives them, so fit_parameter can tell a number left out
    // from one that was set.
    std::optional<double> start;
    std::optional<double> min;
    std::optional<double> max;
    std::optional<bool> log;
    if (py::isinstance<py::dict>(value)) {
      for (const auto& [k, v] : value.cast<py::dict>()) {
        const std::string field = py::str(k).cast<std::string>();
        if (field == "log") {
          log = v.cast<bool>();
        } else if (field == "start" || field == "min" || field == "max") {
          // The conditional below picks one of the three optionals by reference, so the number is
          // stored in the one named by the key: "min" fills min and leaves start and max as they
          // were.
          const double number = v.cast<double>();
          (field == "start" ? start : field == "min" ? min : max) = number;
        } else {
          throw InputError(
              fmt::format("parameters[{}]: unknown key {}; an entry holds start, "
                          "min, max and log",
                          shown(label), shown(field)));
        }
      }
    } else if (py::isinstance<py::sequence>(value) && py::len(value) == 2) {
      // For (0.05, 5) min becomes 0.05 and max 5, while start and log stay empty. The order of the
      // two numbers is not compared here.
      const py::sequence bounds = value.cast<py::sequence>();
      min = bounds[0].cast<double>();
      max = bounds[1].cast<double>();
    } else {
      throw InputError(fmt::format(
          "parameters[{}]: give (min, max) or {{\"start\": .., \"min\": .., \"max\": ..}}",
          shown(label)));
    }
    try {
      out.push_back(studies::fit_parameter(s, table, name, start, min, max, log));
    } catch (const InputError& e) {
      // Thrown again with a prefix, so that the message says which argument of the call it
      // concerns.
      throw InputError(fmt::format("parameters: {}", e.what()));
    }
  }
  if (out.empty()) throw InputError("parameters: name at least one, e.g. {\"k_dis\": (0.05, 5)}");
  return out;
}

// {"pH": 0.02, "q_gas_norm": "2%"}
std::vector<studies::SeriesSigma> sigma_from(const py::dict& sigma, const Scenario& s) {
  std::vector<studies::SeriesSigma> out;
  for (const auto& [key, value] : sigma) {
    const std::string series = py::str(key).cast<std::string>();
    // The name is looked up for the scenario's own formulation, so an unknown series is refused
    // here, before any data are read or any model is run.
    if (!studies::quantity_by_name(series, s.run.model)) {
      throw InputError(fmt::format(
          "sigma: {}", studies::unknown_quantity_message(shown(series), series, s.run.model)));
    }
    studies::Sigma given;
    if (py::isinstance<py::str>(value)) {
      const std::string text = value.cast<std::string>();
      const std::optional<double> percent =
          !text.empty() && text.back() == '%'
              ? std::optional<double>(std::strtod(text.substr(0, text.size() - 1).c_str(), nullptr))
              : std::nullopt;
      if (!percent || !std::isfinite(*percent) || *percent <= 0.0) {
        throw InputError(
            fmt::format("sigma[{}] = {}: a relative sigma is a positive percentage "
                        "such as \"2%\"",
                        shown(series), shown(text)));
      }
      // A percentage is stored as a fraction: "2%" is read as 2 and kept as 0.02 with relative
      // set. A plain number takes the other branch and keeps the series' unit, so 0.02 and "2%"
      // mean different things.
      given = {.value = *percent / 100.0, .relative = true};
    } else {
      const double v = value.cast<double>();
      // Sigma divides the residuals, so zero would make them infinite. NaN and infinity are caught
      // by the finiteness test, because a comparison with NaN is false and would let it through.
      if (!std::isfinite(v) || v <= 0.0) {
        throw InputError(
            fmt::format("sigma[{}] = {}: must be a positive number in the series' "
                        "unit, or a percentage",
                        shown(series), text::number_text(v)));
      }
      given = {.value = v, .relative = false};
    }
    out.push_back({.series = series, .sigma = given, .line = 0});
  }
  // An empty dict runs through the loop without complaint, so it has to be refused separately.
  if (out.empty()) throw InputError("sigma: give each fitted series its uncertainty");
  return out;
}

// Fills the study from the arguments, reads the data, reports the scenario's findings, fits, and
// converts the report. The order matters: the parameters and sigmas are checked against
// study.base, so the scenario comes first, and everything that needs Python comes before or after
// the block without the GIL. At the end the fitted scenario is run through adm1.run, and an
// exception from that run leaves the function without a Fit.
py::object fit(const std::optional<std::shared_ptr<Scenario>>& scenario_arg, const py::object& data,
               const py::dict& parameters, const py::dict& sigma, std::size_t starts,
               const std::string& start, std::uint64_t seed, bool profile,
               const std::optional<std::size_t>& jobs, const std::optional<fs::path>& plugin_dir) {
  studies::FitStudy study;
  study.base = scenario_argument(scenario_arg, std::nullopt);
  study.source = "adm1.fit";
  if (study.base.run.model != scenarios::Formulation::ode) {
    throw InputError(
        fmt::format("scenario: its formulation {} cannot be fitted; the fit's "
                    "sensitivities follow the ode formulation only",
                    scenarios::model_name(study.base.run.model)));
  }
  if (start != "scenario" && start != "steady") {
    throw InputError(fmt::format("start = {}: must be \"scenario\" or \"steady\"", shown(start)));
  }
  study.start = start == "steady" ? studies::FitStart::steady : studies::FitStart::scenario;
  if (starts < 1) throw InputError("starts must be 1 or more");
  study.starts = starts;
  study.seed = seed;
  study.parameters = parameters_from(parameters, study.base);
  study.sigma = sigma_from(sigma, study.base);
  const fs::path plugins_from = plugin_dir_argument(plugin_dir);
  studies::MeasuredData measured;
  // Paths are tried first, then DataFrames, then anything like a dict. A DataFrame also has `keys`
  // and `__getitem__`, so testing for a dict before it would read it by name and never look at its
  // index.
  if (py::isinstance<py::str>(data) || py::hasattr(data, "__fspath__")) {
    // os.fspath turns a Path object into text and leaves a str as it is, so both kinds end up in
    // data_file. It has to be set before read_measured_input, which gets only the study.
    study.data_file = py::module_::import("os").attr("fspath")(data).cast<std::string>();
    measured = studies::read_measured_input(study);
  } else if (py::hasattr(data, "columns") && py::hasattr(data, "iloc")) {
    measured = data_from_columns(data, true);
  } else if (py::hasattr(data, "keys") && py::hasattr(data, "__getitem__")) {
    measured = data_from_columns(data, false);
  } else {
    throw InputError(
        fmt::format("data: {} is not measured data; give a pandas DataFrame, a "
                    "dict of arrays or the path of a CSV file",
                    py::repr(data).cast<std::string>()));
  }
  // Must come before the study is moved into the problem, and while the GIL is still held, since
  // it may issue Python warnings. With strict false, warnings alone are reported as warnings.
  report_findings(scenarios::check_scenario(study.base), false, "fitted");

  auto out = std::make_shared<Fit>();
  std::optional<studies::FitReport> report;
  // Keeps the error's text as a C++ string, because the Python exception can only be built once
  // the GIL is held again.
  std::string failure;
  const std::shared_ptr<host::PluginCache> plugins = module_plugins();
  {
    // No Python object may be touched until this guard goes out of scope. It takes the GIL back on
    // every way out of the block, also when an InputError passes through.
    const py::gil_scoped_release released;
    try {
      // The study and the measurements are moved in, so neither may be read after this line. What
      // is needed from them later comes from the problem, the result or the report.
      const studies::FitProblem problem(std::move(study), std::move(measured), plugins_from, {},
                                        plugins);
      const studies::FitResult result = studies::fit(problem, jobs.value_or(studies::all_cores()));
      report = studies::fit_report(problem, result);
      if (profile) {
        studies::profile_intervals(problem, result, *report, jobs.value_or(studies::all_cores()));
      }
      scenarios::Scenario fitted = result.at_best.scenario;
      out->scenario = std::make_shared<Scenario>(std::move(fitted));
    } catch (const InputError&) {
      // Caught ahead of std::exception so that input refused during the fit still reaches Python
      // as InputError and not as RunError.
      throw;
    } catch (const std::exception& e) {
      failure = e.what();
    }
  }
  // This call throws and does not return, so the report can be dereferenced below. It stands
  // outside the block because it imports adm1 and creates Python objects.
  if (!report) raise_run_error(failure, py::none(), py::none());
  const py::module_ json = py::module_::import("json");
  // Goes through JSON text so that the nested report becomes ordinary Python dicts and lists, with
  // a JSON null turning into None.
  out->report = json.attr("loads")(studies::report_json(*report).dump());
  for (const studies::ParameterEstimate& e : report->parameters) {
    out->estimates[py::str(e.name)] = e.value;
    out->std_errors[py::str(e.name)] = e.std_error;
    out->ci95[py::str(e.name)] = py::make_tuple(e.ci95_low, e.ci95_high);
    out->units[py::str(e.name)] = e.unit;
    if (e.profiled) {
      // An interval may be open at one end: a missing low bound with a high bound of 3 becomes
      // (None, 3.0).
      const auto end = [](const std::optional<double>& v) -> py::object {
        return v ? py::cast(*v) : py::none();
      };
      out->profile95[py::str(e.name)] = py::make_tuple(end(e.profile_low), end(e.profile_high));
    }
  }
  // This and `series` are the very objects inside `report`, not copies, so a change made through
  // one attribute shows in the other.
  out->correlation = out->report["correlation"];
  out->series = out->report["series"];
  for (const std::string& f : report->findings) out->findings.append(f);
  out->objective = report->objective;
  out->chi2_per_dof = report->chi2_per_dof;
  out->runs = report->runs;
  out->starts = report->starts;
  out->reached_best = report->reached_best;
  out->wall_seconds = report->wall_seconds;
  // The fitted run at every output sample, as adm1.run gives it.
  out->result = py::module_::import("adm1").attr("run")(out->scenario);
  return py::cast(out);
}

// Walks the estimates once and appends to every list in the same turn, so row i of each column
// belongs to the same parameter. Each name must therefore also be in std_errors, ci95 and units.
// pandas is imported only here, so fitting itself does not need it.
py::object to_pandas(const Fit& f) {
  const py::module_ pandas = py::module_::import("pandas");
  py::list names;
  py::dict columns;
  py::list value, error, low, high, unit;
  for (const auto& [name, v] : f.estimates) {
    names.append(name);
    value.append(v);
    error.append(f.std_errors[name]);
    const py::tuple interval = f.ci95[name].cast<py::tuple>();
    low.append(interval[0]);
    high.append(interval[1]);
    unit.append(f.units[name]);
  }
  columns["value"] = value;
  columns["std_error"] = error;
  columns["ci95_low"] = low;
  columns["ci95_high"] = high;
  columns["unit"] = unit;
  const py::object index = pandas.attr("Index")(names, py::arg("name") = "parameter");
  return pandas.attr("DataFrame")(columns, py::arg("index") = index);
}

}  // namespace

// Fit is registered with a shared_ptr holder because fit() returns one through py::cast. The
// attributes cannot be reassigned from Python, but the dicts and lists behind them can still be
// changed.
void bind_fit(py::module_& m) {
  py::class_<Fit, std::shared_ptr<Fit>>(
      m, "Fit",
      "Scenario numbers estimated from measurements: the estimates with standard errors and "
      "95% intervals, their correlations, the objective, each series' fit, findings that name "
      "what the data cannot fix, the fitted scenario and its run.")
      .def_readonly("estimates", &Fit::estimates, "The estimates by name, in their units.")
      .def_readonly("std_errors", &Fit::std_errors,
                    "Standard errors by name (inf where the data fix no value).")
      .def_readonly("ci95", &Fit::ci95, "95% intervals (low, high) by name.")
      .def_readonly("profile95", &Fit::profile95,
                    "With profile=True: profile-likelihood 95% intervals (low, high) by name, "
                    "None for an end beyond the bounds.")
      .def_readonly("units", &Fit::units, "The unit of each estimate.")
      .def_readonly("correlation", &Fit::correlation,
                    "Correlations of the estimates: correlation[a][b] (None where undetermined).")
      .def_readonly("series", &Fit::series, "Per series: unit, points, rmse, r2.")
      .def_readonly("findings", &Fit::findings, "What the data cannot fix, by name.")
      .def_readonly("objective", &Fit::objective,
                    "1/2 sum of ((simulated - measured) / sigma)^2 at the estimates.")
      .def_readonly("chi2_per_dof", &Fit::chi2_per_dof)
      .def_readonly("runs", &Fit::runs, "Model runs, every search's and the final one.")
      .def_readonly("starts", &Fit::starts)
      .def_readonly("reached_best", &Fit::reached_best,
                    "How many starts ended at the best objective.")
      .def_readonly("wall_seconds", &Fit::wall_seconds)
      .def_readonly("report", &Fit::report, "The report as `adm1 fit --json` prints it.")
      .def_readonly("scenario", &Fit::scenario,
                    "The scenario with the estimates and the fit's start state.")
      .def_readonly("result", &Fit::result, "The fitted run (adm1.Result).")
      .def("to_pandas", &to_pandas,
           "The estimates as a DataFrame: value, std_error, ci95_low, ci95_high, unit.")
      .def("__repr__", [](const Fit& f) {
        std::string text = fmt::format("<adm1.Fit objective {}:", text::number_text(f.objective));
        // Adds one " name = value" for each estimate, in the order in which the dict was filled,
        // which is the report's order of parameters.
        for (const auto& [name, v] : f.estimates) {
          fmt::format_to(std::back_inserter(text), " {} = {}", py::str(name).cast<std::string>(),
                         text::number_text(v.cast<double>()));
        }
        text += '>';
        return text;
      });

  // Only `scenario` may be given by position; kw_only makes all the arguments after it keyword
  // arguments.
  m.def("fit", &fit, py::arg("scenario") = py::none(), py::kw_only(), py::arg("data"),
        py::arg("parameters"), py::arg("sigma"), py::arg("starts") = 1,
        py::arg("start") = "scenario", py::arg("seed") = 0, py::arg("profile") = false,
        py::arg("jobs") = py::none(), py::arg("plugin_dir") = py::none(),
        R"(Scenario numbers estimated from measurements, as `adm1 fit` does: bounded
Levenberg-Marquardt on the integrator's sensitivities, positive parameters in
their logarithms, minimising 1/2 sum ((simulated - measured) / sigma)^2.

data: the path of a measured-data file (units, dates, gaps as the command reads
  them), a pandas DataFrame with a `time` column or index in days, or a dict of
  arrays; columns are effluent names or plant figures, NaN a missing value.
parameters: {"k_dis": (0.05, 5)} or {"k_dis": {"start": 0.5, "min": 0.05,
  "max": 5, "log": True}}; another table's numbers as "volumes.V_liq".
sigma: per series, absolute in its unit or relative as "2%".
starts: local searches, the first from the starts, the others spread over the
  bounds (seeded by `seed`) on `jobs` threads (default: all cores).
start: "scenario" (its start state) or "steady" (the steady state under the
  data's first influent).
profile: also profile-likelihood 95% intervals (.profile95), the other
  parameters fitted again along each.

The GIL is released while it fits.)");
}

}  // namespace adm1::python
