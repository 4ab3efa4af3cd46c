// adm1.run_flowsheet: a scenario file of several digesters run as one
// diagram, the GIL released while it integrates; each stage's signals as
// numpy arrays by name (result["primary"].effluent["pH"]) and the plant's
// totals.
#include <fmt/format.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/flowsheet_diagram.hpp"
#include "app/core/flowsheet_run.hpp"
#include "app/core/influent_source.hpp"
#include "app/core/report.hpp"
#include "app/core/run_settings.hpp"
#include "app/core/simulation.hpp"
#include "app/formats/scenario_file.hpp"
#include "python/bindings.hpp"
#include "text/input_error.hpp"
#include "text/shown.hpp"

namespace adm1::python {
namespace {

namespace fs = std::filesystem;
namespace m = model;

// Runs several digesters as one diagram and gives Python each one's signals as arrays by name.
// While the engine integrates without the GIL, a callback appends every sample to plain C++
// vectors; afterwards these are cut into one array per signal, stage by stage, and joined by
// units, health and episodes. The plant's totals take the same path. Stage i of the recorded rows
// must be stage i of the result, since only the index connects them. A run that stops early is
// still converted in full, and then travels on the exception.
struct StageRun {
  std::string name;
  std::string model;
  py::dict effluent;  // name -> array over the samples
  py::dict figures;
  py::list health;    // at the last sample
  py::list episodes;  // over every sample, as the command's JSON
  py::dict days_unhealthy;
};

// `names` keeps the diagram's order, while the map sorts its keys and serves lookup by name.
// Anything that lists the digesters should therefore go through `names`.
struct FlowsheetRun {
  double days = 0.0;
  py::array_t<double> time;
  std::vector<std::string> names;  // the stages, in diagram order
  std::map<std::string, std::shared_ptr<StageRun>> stages;
  py::dict plant;
  py::list episodes;        // every stage's, each with its "stage"
  py::dict days_unhealthy;  // on which any stage held each condition
  py::dict units;
  std::optional<std::string> failure;
};

// Rows of one stage: its effluent then its figures, row after row.
struct Recorded {
  // Holds no Python objects, so it can grow while the GIL is released. The outer vectors have one
  // entry per stage and stay empty until the first sample arrives.
  std::vector<double> times;
  std::vector<std::vector<double>> effluent;  // per stage, row-major
  std::vector<std::vector<double>> figures;
  std::vector<double> totals;  // row-major, four per sample
};

// Copies one signal out of rows stored one after another. With width 3 and c = 1, six stored
// values make n = 2 samples, taken from indexes 1 and 4. A width of zero gives an empty array
// instead of a division by zero. c must be less than width.
py::array_t<double> column(const std::vector<double>& rows, std::size_t width, std::size_t c) {
  const std::size_t n = width == 0 ? 0 : rows.size() / width;
  py::array_t<double> out(static_cast<py::ssize_t>(n));
  double* data = out.mutable_data();
  for (std::size_t r = 0; r < n; ++r) data[r] = rows[r * width + c];
  return out;
}

// Reads the file, applies the overrides, checks the settings, prepares the diagram, integrates and
// converts what was recorded. Refusals come before the integration; a run that stops early is
// reported only at the very end, once its samples have been converted.
std::shared_ptr<FlowsheetRun> run_flowsheet(const fs::path& file, const std::optional<double>& days,
                                            const std::optional<double>& every, bool strict,
                                            const std::optional<fs::path>& plugin_dir) {
  scenarios::Flowsheet f = scenarios::runnable(
      formats::read_flowsheet_file(file, scenarios::default_scenario()));
  // The overrides are applied before the check below, so the values that are checked are the ones
  // that run. An argument left as None keeps the file's number.
  if (days) f.plant.run.days = *days;
  if (every) f.plant.run.every = *every;
  // The names a message uses for each setting: days and every as the arguments of this function,
  // the others as entries of the file's [run] table.
  core::SettingOrigins origins{.start = "[run] start",
                               .days = "days",
                               .every = "every",
                               .rtol = "[run] rtol",
                               .atol = "[run] atol",
                               .max_step = "[run] max_step",
                               .max_steps = "[run] max_steps"};
  if (const auto fault = core::check_run_settings(f.plant.run, origins)) {
    throw text::InputError(*fault);
  }
  for (scenarios::Stage& stage : f.stages) {
    // The formulation is saved because the next line overwrites the stage's whole run block. All
    // stages thus share the plant's times and tolerances, while each keeps its own formulation.
    const scenarios::Formulation model = stage.scenario.run.model;
    stage.scenario.run = f.plant.run;
    stage.scenario.run.model = model;
  }
  const fs::path dir = plugin_dir_argument(plugin_dir);
  // Held in a local until the function returns, because ready_flowsheet is given only the raw
  // pointer taken from it.
  const std::shared_ptr<host::PluginCache> plugins = module_plugins();
  // The plant's and every digester's checks, as a single run's: errors
  // refuse, warnings are Python warnings.
  core::ReadyFlowsheet ready = core::ready_flowsheet(
      f, core::flowsheet_diagram(f), "",
      {.plugin_dir = dir,
       .plugins = plugins.get(),
       .influent = std::nullopt,
       .findings =
           [strict](const std::vector<scenarios::Finding>& findings) {
             // May issue Python warnings or throw an InputError, so it needs the GIL, which is
             // given up only around ready.run further down.
             report_findings(findings, strict, "run");
           },
       .origins = nullptr});
  Recorded rec;
  // Called during the run without the GIL, so it may touch only C++ data. It captures by
  // reference, which holds because rec and f outlive the call to run. Each call appends one time,
  // one row per stage and one row of totals, and that keeps all the vectors in step.
  const core::StageSampleCallback keep = [&](std::span<const core::StageResult> stages,
                                             std::span<const core::Sample> samples,
                                             std::span<const double> plant_influent) {
    // The number of stages is taken from the first sample. If the run stops before any sample, the
    // vectors stay empty, and the conversion below tests for that before it indexes them.
    if (rec.effluent.empty()) {
      rec.effluent.resize(stages.size());
      rec.figures.resize(stages.size());
    }
    // One time stands for all the stages: the first stage's sample supplies it, so there must be
    // at least one.
    rec.times.push_back(samples.front().time);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      rec.effluent[i].insert(rec.effluent[i].end(), samples[i].effluent.begin(),
                             samples[i].effluent.end());
      rec.figures[i].insert(rec.figures[i].end(), samples[i].figures.begin(),
                            samples[i].figures.end());
    }
    // The totals are appended in the order total_values gives them. They are later read back with
    // the names and the width of kPlantTotalNames, so the two must agree in order and number.
    const auto totals = core::total_values(core::plant_totals(
        stages, samples, plant_influent, scenarios::share_leaving(f, scenarios::kInfluentFeed)));
    rec.totals.insert(rec.totals.end(), totals.begin(), totals.end());
  };
  core::FlowsheetResult result;
  {
    // Lets other Python threads run during the integration. The inner braces end the release
    // before the first Python object is created below.
    const py::gil_scoped_release release;
    result = ready.run(keep);
  }
  auto out = std::make_shared<FlowsheetRun>();
  out->days = f.plant.run.days;
  // Given a pointer and no owner, the array copies the times, so it does not depend on rec after
  // the function returns.
  out->time = py::array_t<double>(static_cast<py::ssize_t>(rec.times.size()), rec.times.data());
  out->units["time"] = "d";
  for (std::size_t i = 0; i < result.stages.size(); ++i) {
    const core::StageResult& s = result.stages[i];
    auto stage = std::make_shared<StageRun>();
    stage->name = s.block.label;
    stage->model = std::string(scenarios::model_name(s.block.model));
    // The row width is the stage's own number of names, so stages of different formulations may
    // have effluent rows of different lengths.
    for (std::size_t c = 0; c < s.names.size(); ++c) {
      const std::string name(s.names[c].name);
      stage->effluent[py::str(name)] =
          rec.effluent.empty() ? py::array_t<double>(0) : column(rec.effluent[i], s.names.size(), c);
      // Units of all stages share one dict, so the key carries the stage's label: "primary.pH" for
      // pH in the stage "primary".
      out->units[py::str(fmt::format("{}.{}", s.block.label, name))] = std::string(s.names[c].unit);
    }
    for (std::size_t c = 0; c < m::figure::kCount; ++c) {
      const std::string name(m::figure::kSignals[c].name);
      stage->figures[py::str(name)] =
          rec.figures.empty() ? py::array_t<double>(0) : column(rec.figures[i], m::figure::kCount, c);
      out->units[py::str(fmt::format("{}.{}", s.block.label, name))] =
          std::string(m::figure::kSignals[c].unit);
    }
    // health_flags reads the pH by index, so a stage without a last sample must skip it; its list
    // then stays empty.
    if (!s.last_effluent.empty()) {
      stage->health = health_flags(s.block.scenario, s.last_effluent, s.last_figures);
    }
    stage->episodes = episodes_list(s.health);
    stage->days_unhealthy = days_unhealthy(s.health);
    for (const py::handle episode : stage->episodes) {
      // A new dict is built for the plant's list, with "stage" as its first key. Adding the key to
      // the episode itself would change the stage's own list too, since both would hold the same
      // dict.
      py::dict row;
      row["stage"] = s.block.label;
      for (const auto item : py::reinterpret_borrow<py::dict>(episode)) {
        row[item.first] = item.second;
      }
      out->episodes.append(row);
    }
    out->names.push_back(s.block.label);
    // The pointer is moved away here, so this has to be the last use of `stage` in the loop.
    out->stages[s.block.label] = std::move(stage);
  }
  out->days_unhealthy = days_unhealthy(result.plant_health);
  for (std::size_t c = 0; c < core::kPlantTotalNames.size(); ++c) {
    const std::string name(core::kPlantTotalNames[c].first);
    // Needs no test for an empty recording: without samples rec.totals has no values, and column
    // returns an empty array.
    out->plant[py::str(name)] = column(rec.totals, core::kPlantTotalNames.size(), c);
    out->units[py::str(fmt::format("plant.{}", name))] =
        std::string(core::kPlantTotalNames[c].second);
  }
  // Checked only after everything is filled in, so the RunError carries the samples recorded up to
  // the stop as its `result`. Its `failure` is None; the reason is in the message and in the
  // result's own failure field.
  if (!result.outcome.completed) {
    out->failure = core::stop_message(result.outcome, core::kScenarioStepLimit);
    raise_run_error(*out->failure, py::cast(out), py::none());
  }
  return out;
}

}  // namespace

void bind_flowsheet(py::module_& m) {
  py::class_<StageRun, std::shared_ptr<StageRun>>(m, "StageResult",
                                                  "One digester of a flowsheet run.")
      .def_readonly("name", &StageRun::name)
      .def_readonly("model", &StageRun::model, "Its formulation: ode, dae-ph or dae-ph-h2.")
      .def_readonly("effluent", &StageRun::effluent,
                    "Its effluent by name, each an array over the sample times.")
      .def_readonly("figures", &StageRun::figures,
                    "Its plant figures by name (gas at normal conditions, HRT, ...).")
      .def_readonly("health", &StageRun::health, "Its health flags at the last sample.")
      .def_readonly("episodes", &StageRun::episodes,
                    "Its health over every sample: one dict per episode, as Result.episodes.")
      .def_readonly("days_unhealthy", &StageRun::days_unhealthy,
                    "The days each condition held in this digester, by condition key.")
      .def(
          "episodes_to_pandas",
          [](const StageRun& s) {
            return episodes_frame(s.episodes, "StageResult.episodes_to_pandas", false);
          },
          "Its episodes as a pandas DataFrame, one row each, as Result.episodes_to_pandas().")
      .def("__repr__", [](const StageRun& s) {
        return fmt::format("<adm1.StageResult {} ({})>", s.name, s.model);
      });
  py::class_<FlowsheetRun, std::shared_ptr<FlowsheetRun>>(
      m, "FlowsheetResult", "A flowsheet run: result[\"NAME\"] is one digester's StageResult.")
      .def_readonly("days", &FlowsheetRun::days, "d: the simulated time asked for.")
      .def_readonly("time", &FlowsheetRun::time, "d: the sample times.")
      .def_readonly("stages", &FlowsheetRun::names, "The digesters' names, in diagram order.")
      .def_readonly("plant", &FlowsheetRun::plant,
                    "The plant's totals by name (q_ch4_normal, q_biogas_dry_normal, "
                    "COD_removal, HRT), each an array over the sample times.")
      .def_readonly("episodes", &FlowsheetRun::episodes,
                    "Every stage's episodes, in the stages' order, each dict with its "
                    "\"stage\".")
      .def_readonly("days_unhealthy", &FlowsheetRun::days_unhealthy,
                    "The days on which any stage held each condition, by condition key "
                    "(a stage's own are result[\"NAME\"].days_unhealthy).")
      .def(
          "episodes_to_pandas",
          [](const FlowsheetRun& r) {
            return episodes_frame(r.episodes, "FlowsheetResult.episodes_to_pandas", true);
          },
          "Every stage's episodes as a pandas DataFrame, one row each, the stage's name in "
          "the column 'stage'.")
      .def_readonly("units", &FlowsheetRun::units,
                    "The unit of every array, keyed STAGE.NAME and plant.NAME.")
      .def("__getitem__",
           [](const FlowsheetRun& r, const std::string& name) {
             // Uses find because the map is const here and operator[] would insert missing names.
             // An unknown name becomes a KeyError that lists the digesters in diagram order, each
             // with a space in front to follow "are".
             const auto it = r.stages.find(name);
             if (it == r.stages.end()) {
               std::string names;
               for (const std::string& n : r.names) {
                 fmt::format_to(std::back_inserter(names), " '{}'", n);
               }
               throw py::key_error(
                   fmt::format("no digester {}; the digesters are{}", text::shown(name), names));
             }
             // Returns the shared pointer itself, so repeated lookups give the same digester, and
             // it stays alive even after the FlowsheetResult is gone.
             return it->second;
           })
      .def("__len__", [](const FlowsheetRun& r) { return r.names.size(); })
      .def("__repr__", [](const FlowsheetRun& r) {
        std::string names;
        for (const std::string& n : r.names) {
          // The separator goes in front of every name but the first, which is recognised by the
          // text still being empty.
          fmt::format_to(std::back_inserter(names), "{}{}", names.empty() ? "" : ", ", n);
        }
        return fmt::format("<adm1.FlowsheetResult {}>", names);
      });
  m.def("run_flowsheet", &run_flowsheet, py::arg("scenario_file"), py::kw_only(),
        py::arg("days") = py::none(), py::arg("every") = py::none(), py::arg("strict") = false,
        py::arg("plugin_dir") = py::none(),
        R"(Runs a scenario file with [[digesters]] entries (or a plain one, as the flowsheet
of one digester named "digester") as one diagram.

days, every: override the file's [run] settings (d).
strict: refuse on warnings of the physical checks too (they are Python warnings otherwise).
plugin_dir: where the block plug-ins are (default: beside the module).

result["primary"].effluent["pH"] is one digester's pH over result.time;
result.plant["q_ch4_normal"] the methane of all digesters at normal conditions;
result["primary"].episodes its health over the run, result.days_unhealthy the days
on which any digester held each condition.
Raises adm1.InputError for a file that cannot be run, adm1.RunError when the run
stops early.)");
}

}  // namespace adm1::python
