#include "app/core/flowsheet_run.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "app/core/formulation.hpp"
#include "app/core/report.hpp"
#include "app/core/run_watch.hpp"
#include "app/core/simulation.hpp"
#include "app/core/standard_diagram.hpp"

namespace adm1::core {
namespace {

namespace m = model;

// The share of a stage's effluent that leaves the plant: by the flowsheet's
// feeds when the stage is one of its digesters; for a digester of a diagram
// file, all of it unless a wire takes its stream elements on.
double leaving_share(const scenarios::Flowsheet& f, const formats::DiagramDescription& d,
                     const std::string& label) {
  if (scenarios::stage_index(f, label)) return scenarios::share_leaving(f, label);
  const bool taken = std::any_of(d.wires.begin(), d.wires.end(), [&](const auto& w) {
    return w.from.node == label && w.from.first.value_or(0) < m::influent::kCount;
  });
  return taken ? 0.0 : 1.0;
}

// Messages name a stage's elements as a standard diagram's, by the stage's
// block and the solver blocks behind its label.
std::string flowsheet_element_name(std::span<const StageResult> stages, const std::string& block,
                                   host::VectorKind vector, std::size_t index) {
  for (const StageResult& s : stages) {
    const std::string& l = s.block.label;
    if (block == l) return standard_element_name(std::string(kDigesterLabel), vector, index, s.names);
    if (block == l + ".acid_base_solver" || block == l + ".hydrogen_solver") {
      return standard_element_name(block.substr(l.size() + 1), vector, index, s.names);
    }
  }
  return {};
}

}  // namespace

host::Settings flowsheet_settings(const scenarios::Flowsheet& f,
                                  std::span<const StageBlock> stages) {
  host::Settings settings = engine_settings(f.plant.run);
  for (const StageBlock& s : stages) {
    scenarios::RunSettings run = f.plant.run;
    run.model = s.model;
    settings.rtol = std::min(settings.rtol, effective_rtol(run));
    const double bound = effective_max_step(run);
    if (bound > 0.0 && (settings.max_step == 0.0 || bound < settings.max_step)) {
      settings.max_step = bound;
    }
  }
  return settings;
}

FlowsheetResult simulate_flowsheet(const scenarios::Flowsheet& f,
                                   const formats::DiagramDescription& description,
                                   std::string_view display_name, host::Source influent,
                                   const std::filesystem::path& plugin_dir,
                                   const StageSampleCallback& on_sample,
                                   const host::StepObserver& observer,
                                   std::function<bool()> stop_requested) {
  host::Diagram diagram;
  const host::Source plant_influent = influent;
  std::vector<StageBlock> blocks =
      build_diagram(diagram, description, display_name, f, std::move(influent), plugin_dir);
  if (blocks.empty()) {
    throw std::runtime_error(std::string(display_name.empty() ? "diagram" : display_name) +
                             ": has no digester block, whose effluent a run records");
  }
  FlowsheetResult result;
  result.influent_leaving = scenarios::share_leaving(f, scenarios::kInfluentFeed);
  const host::Settings settings = flowsheet_settings(f, blocks);
  std::vector<host::BlockInstance*> instances;
  for (StageBlock& b : blocks) {
    instances.push_back(&diagram.block(b.label));
    StageResult stage;
    stage.names = effluent_names(b.model);
    stage.leaving = leaving_share(f, description, b.label);
    stage.block = std::move(b);
    result.stages.push_back(std::move(stage));
  }

  std::vector<StageSample> samples(result.stages.size());
  std::vector<double> influent_now(m::influent::kCount);
  const host::SampleSink keep_last = [&](double t, std::span<const double> /*first*/) {
    result.last_sample_time = t;
    for (std::size_t i = 0; i < instances.size(); ++i) {
      StageResult& s = result.stages[i];
      samples[i] = StageSample{.effluent = instances[i]->output(),
                               .states = instances[i]->cont_states(),
                               .influent = instances[i]->input().first(m::influent::kCount)};
      s.last_effluent.assign(samples[i].effluent.begin(), samples[i].effluent.end());
      s.last_states.assign(samples[i].states.begin(), samples[i].states.end());
      s.last_influent.assign(samples[i].influent.begin(), samples[i].influent.end());
    }
    plant_influent.values(t, influent_now);
    result.last_plant_influent = influent_now;
    if (on_sample) on_sample(t, result.stages, samples, influent_now);
  };

  host::Watch watch = standard_watch(f.plant.run, std::move(stop_requested));
  const double tolerance = negative_tolerance(f.plant.run);
  watch.check_outputs = [&](double t, std::span<const double>) -> std::optional<std::string> {
    for (std::size_t i = 0; i < instances.size(); ++i) {
      const StageResult& s = result.stages[i];
      if (auto bad = impossible_effluent(instances[i]->output(), s.names, t, tolerance)) {
        return "digester '" + s.block.label + "': " + *bad;
      }
    }
    return std::nullopt;
  };
  watch.element_name = [&](const std::string& block, host::VectorKind vector, std::size_t index) {
    return flowsheet_element_name(result.stages, block, vector, index);
  };
  result.outcome = host::simulate(diagram, settings, host::Probe{result.stages.front().block.label},
                                  keep_last, observer, watch);
  return result;
}

PlantTotals plant_totals(std::span<const StageResult> stages, std::span<const StageSample> samples,
                         std::span<const double> plant_influent, double influent_leaving) {
  PlantTotals t;
  double volume = 0.0;
  const double Q_in = plant_influent[m::influent::Q_D];
  double cod_leaving = influent_leaving * Q_in * m::total_cod(plant_influent);
  for (std::size_t i = 0; i < stages.size(); ++i) {
    const m::PlantFigures fig =
        scenario_figures(stages[i].block.scenario, samples[i].effluent, samples[i].influent);
    t.q_ch4_normal += fig[m::figure::q_ch4_normal];
    t.q_biogas_dry_normal += fig[m::figure::q_biogas_dry_normal];
    volume += stages[i].block.scenario.volumes[m::volume::V_liq];
    cod_leaving += stages[i].leaving * samples[i].effluent[m::effluent::Q_D] *
                   m::total_cod(samples[i].effluent);
  }
  t.COD_removal = 1.0 - cod_leaving / (Q_in * m::total_cod(plant_influent));
  t.HRT = volume / Q_in;
  return t;
}

std::array<double, 4> total_values(const PlantTotals& t) {
  return {t.q_ch4_normal, t.q_biogas_dry_normal, t.COD_removal, t.HRT};
}

}  // namespace adm1::core
