// One run of a flowsheet (or of any diagram with digester blocks): every
// stage's effluent, states and received influent at every sample, and the
// plant's totals over the stages.
#pragma once

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/flowsheet_diagram.hpp"
#include "host/simulator.hpp"
#include "model/layout.hpp"
#include "model/plant_figures.hpp"
#include "scenarios/flowsheet.hpp"

namespace adm1::core {

// One stage at one sample.
struct StageSample {
  std::span<const double> effluent;  // 51 or 52 elements
  std::span<const double> states;    // 42
  std::span<const double> influent;  // the 33 elements the stage received
};

struct StageResult {
  StageBlock block;
  std::span<const model::Signal> names;  // its effluent's names
  double leaving = 1.0;                  // share of its effluent that leaves the plant
  std::vector<double> last_effluent;
  std::vector<double> last_states;
  std::vector<double> last_influent;
};

struct FlowsheetResult {
  host::Outcome outcome;
  double last_sample_time = 0.0;  // d
  std::vector<StageResult> stages;
  std::vector<double> last_plant_influent;  // the plant's influent at that sample
  double influent_leaving = 0.0;            // share of the influent that bypasses every stage
};

// Every sample: the stages as the run knows them (their labels, names and
// scenarios; from the first sample on), their values then, and the plant's
// influent then.
using StageSampleCallback =
    std::function<void(double t, std::span<const StageResult> stages,
                       std::span<const StageSample> samples, std::span<const double> plant_influent)>;

// The engine settings of a flowsheet: the plant's run, with the tightest
// default tolerance and step bound of the stages' formulations.
[[nodiscard]] host::Settings flowsheet_settings(const scenarios::Flowsheet& f,
                                                std::span<const StageBlock> stages);

// Runs `description` (a diagram file's, or flowsheet_diagram's) with the
// flowsheet's tables, run settings and `influent`. Every sample goes to
// `on_sample` as it is taken. The run is watched as a standard one, stage by
// stage. Throws text::InputError for a diagram that cannot be built (see
// build_diagram), std::runtime_error for one that cannot run or has no
// digester block.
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
[[nodiscard]] PlantTotals plant_totals(std::span<const StageResult> stages,
                                       std::span<const StageSample> samples,
                                       std::span<const double> plant_influent,
                                       double influent_leaving);
[[nodiscard]] std::array<double, 4> total_values(const PlantTotals& t);

}  // namespace adm1::core
