// One run of a flowsheet (or of any diagram with digester blocks): every
// stage's sample (the record a single run hands on) at every output time,
// and the plant's totals over the stages. A flowsheet is made ready as a
// single scenario is (ready_run.hpp): influent read, checks made, diagram
// built, so that the stages are known before it runs.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/core/flowsheet_diagram.hpp"
#include "app/core/ready_run.hpp"
#include "app/core/simulation.hpp"
#include "host/simulator.hpp"
#include "model/layout.hpp"
#include "model/plant_figures.hpp"
#include "model/plant_health.hpp"
#include "scenarios/flowsheet.hpp"

namespace adm1::core {

struct StageResult {
  StageBlock block;
  std::span<const model::Signal> names;  // its effluent's names
  double leaving = 1.0;                  // share of its effluent that leaves the plant
  std::vector<double> last_effluent;
  std::vector<double> last_states;
  std::vector<double> last_influent;
  model::PlantFigures last_figures{};  // of the last sample, with the run's gas totals
  model::HealthHistory health;         // over every sample of a run
};

struct FlowsheetResult {
  host::Outcome outcome;
  double last_sample_time = 0.0;  // d
  std::vector<StageResult> stages;
  std::vector<double> last_plant_influent;  // the plant's influent at that sample
  double influent_leaving = 0.0;            // share of the influent that bypasses every stage
  // Of the stages' flags together (model::any_digester_flags): its days are
  // the days on which any stage held a condition.
  model::HealthHistory plant_health;
};

// Every sample: the stages (their labels, names and scenarios), one Sample
// of each, in the same order, and the plant's influent then.
using StageSampleCallback =
    std::function<void(std::span<const StageResult> stages, std::span<const Sample> samples,
                       std::span<const double> plant_influent)>;

// The engine settings of a flowsheet: the plant's run, with the tightest
// default tolerance and step bound of the stages' formulations.
[[nodiscard]] host::Settings flowsheet_settings(const scenarios::Flowsheet& f,
                                                std::span<const StageBlock> stages);

// A flowsheet's diagram, built and waiting to be run once.
class ReadyFlowsheet {
 public:
  // Builds `description` (a diagram file's, or flowsheet_diagram's) with the
  // flowsheet's tables around `influent`. Throws text::InputError for a
  // diagram that cannot be built (see build_diagram), std::runtime_error
  // for one without a digester block. With a cache, the plug-ins come from it.
  ReadyFlowsheet(scenarios::Flowsheet f, const formats::DiagramDescription& description,
                 std::string display_name, host::Source influent,
                 const std::filesystem::path& plugin_dir, host::PluginCache* plugins = nullptr);

  [[nodiscard]] const scenarios::Flowsheet& flowsheet() const { return flowsheet_; }
  // The digester blocks, in the description's order, with nothing recorded yet.
  [[nodiscard]] std::span<const StageResult> stages() const { return stages_; }

  // Runs for the plant's `run.days` from `run.start`; every sample goes to
  // `on_sample` as it is taken. Watched as a single run, stage by stage.
  // Throws std::runtime_error for a diagram that cannot run, std::logic_error
  // when it has run already; integrator failures are in the outcome.
  [[nodiscard]] FlowsheetResult run(const StageSampleCallback& on_sample = {},
                                    const host::StepObserver& observer = {},
                                    std::function<bool()> stop_requested = {});

 private:
  scenarios::Flowsheet flowsheet_;
  std::unique_ptr<host::Diagram> diagram_;
  host::Source plant_influent_;
  std::vector<StageResult> stages_;
  bool ran_ = false;
};

// Reads the plant's influent (unless `setup` has it), hands the findings of
// the plant's and of every stage's checks (each message naming its digester)
// to `setup.findings`, and builds the diagram, in that order.
[[nodiscard]] ReadyFlowsheet ready_flowsheet(scenarios::Flowsheet f,
                                             const formats::DiagramDescription& description,
                                             std::string display_name, RunSetup setup);

// ReadyFlowsheet(...).run(on_sample), for a source of one's own.
[[nodiscard]] FlowsheetResult simulate_flowsheet(
    const scenarios::Flowsheet& f, const formats::DiagramDescription& description,
    std::string_view display_name, host::Source influent, const std::filesystem::path& plugin_dir,
    const StageSampleCallback& on_sample = {}, const host::StepObserver& observer = {},
    std::function<bool()> stop_requested = {});

// The plant's totals, named "plant.NAME" in results: methane and dry biogas
// of every stage at normal conditions, the share of the influent COD that
// leaves with no liquid stream, and the overall HRT (all liquid volume over
// the influent flow).
struct PlantTotals {
  double q_ch4_normal = 0.0;         // m3/d
  double q_biogas_dry_normal = 0.0;  // m3/d
  double COD_removal = 0.0;          // -
  double HRT = 0.0;                  // d
};
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kPlantTotalNames{{
    {"q_ch4_normal", "m3/d"},
    {"q_biogas_dry_normal", "m3/d"},
    {"COD_removal", "-"},
    {"HRT", "d"},
}};
// `samples` one per stage, with their figures.
[[nodiscard]] PlantTotals plant_totals(std::span<const StageResult> stages,
                                       std::span<const Sample> samples,
                                       std::span<const double> plant_influent,
                                       double influent_leaving);
[[nodiscard]] std::array<double, 4> total_values(const PlantTotals& t);

}  // namespace adm1::core
