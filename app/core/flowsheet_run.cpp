/*
 * Builds the block diagram of a plant with one or more digesters, integrates it once and gathers
 * what each digester did. A ReadyFlowsheet keeps the flowsheet, the diagram, its own copy of the
 * influent source and one StageResult per digester block; run() copies those stages into its
 * result and fills them from callbacks handed to the engine. Within a run, the stages, block
 * instances, records, flags and samples share one index, in the order build_diagram returned the
 * blocks. plant_totals reduces the stages' samples of one time to four plant figures.
 */
#include "app/core/flowsheet_run.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "app/core/formulation.hpp"
#include "app/core/influent_source.hpp"
#include "app/core/report.hpp"
#include "app/core/run_record.hpp"
#include "app/core/run_watch.hpp"
#include "app/core/simulation.hpp"
#include "app/core/standard_diagram.hpp"
#include "app/formats/influent_csv.hpp"

namespace adm1::core {
namespace {

namespace m = model;

// The share of a stage's effluent that leaves the plant: by the flowsheet's
// feeds when the stage is one of its digesters; for a digester of a diagram
// file, all of it unless a wire takes its stream elements on.
double leaving_share(const scenarios::Flowsheet& f, const formats::DiagramDescription& d,
                     const std::string& label) {
  if (scenarios::stage_index(f, label)) return scenarios::share_leaving(f, label);
  // A wire that names no first element counts as starting at element 0, so it takes the stream.
  // One that starts at kCount or beyond carries only what follows the stream elements and leaves
  // the share at 1.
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
      // Drops the label and its dot: for label "d1", block "d1.hydrogen_solver" is looked up as
      // "hydrogen_solver".
      return standard_element_name(block.substr(l.size() + 1), vector, index, s.names);
    }
  }
  return {};
}

}  // namespace

host::Settings flowsheet_settings(const scenarios::Flowsheet& f,
                                  std::span<const StageBlock> stages) {
  // The plant's [run] model names no digester of a flowsheet; the stages'
  // formulations decide the defaults.
  scenarios::RunSettings first = f.plant.run;
  // Without stages the plant's own model stays in place, so the function still returns usable
  // defaults.
  if (!stages.empty()) first.model = stages.front().model;
  host::Settings settings = engine_settings(first);
  for (const StageBlock& s : stages) {
    // A positive rtol or max_step in the plant's run is returned for whichever model is set, so
    // every stage then proposes the same value. Left open, an ode stage proposes 1e-5 and no
    // bound, a dae_ph stage 1e-6 and 0.5 d; the loop takes 1e-6 and 0.5 d.
    scenarios::RunSettings run = f.plant.run;
    run.model = s.model;
    settings.rtol = std::min(settings.rtol, effective_rtol(run));
    const double bound = effective_max_step(run);
    // Zero means no bound here, so it must not win the comparison: a plain minimum of 0.0 and 0.5
    // would drop the 0.5 d bound.
    if (bound > 0.0 && (settings.max_step == 0.0 || bound < settings.max_step)) {
      settings.max_step = bound;
    }
  }
  return settings;
}

// The source is copied into plant_influent_ before the body moves the parameter into the diagram,
// since run() evaluates the plant's influent by itself. By then f has been moved from, so the body
// reads flowsheet_ instead.
ReadyFlowsheet::ReadyFlowsheet(scenarios::Flowsheet f,
                               const formats::DiagramDescription& description,
                               std::string display_name, host::Source influent,
                               const std::filesystem::path& plugin_dir,
                               host::PluginCache* plugins)
    : flowsheet_(std::move(f)),
      diagram_(std::make_unique<host::Diagram>()),
      plant_influent_(influent) {
  std::vector<StageBlock> blocks = build_diagram(*diagram_, description, display_name, flowsheet_,
                                                 std::move(influent), plugin_dir, plugins);
  // run() probes the first stage's block through stages.front(), which needs at least one stage.
  if (blocks.empty()) {
    throw std::runtime_error((display_name.empty() ? std::string("diagram") : display_name) +
                             ": has no digester block, whose effluent a run records");
  }
  for (StageBlock& b : blocks) {
    StageResult stage;
    stage.names = effluent_names(b.model);
    // The label is read here, before the next line moves the block out of b.
    stage.leaving = leaving_share(flowsheet_, description, b.label);
    stage.block = std::move(b);
    stages_.push_back(std::move(stage));
  }
}

FlowsheetResult ReadyFlowsheet::run(const StageSampleCallback& on_sample,
                                    const host::StepObserver& observer,
                                    std::function<bool()> stop_requested) {
  if (ran_) throw std::logic_error("a ready flowsheet runs once");
  // Set before any work, so a run that throws part way counts as the one run too.
  ran_ = true;
  FlowsheetResult result;
  // A copy: stages_ is left as built, and stages() goes on showing stages with nothing recorded.
  result.stages = stages_;
  result.influent_leaving = scenarios::share_leaving(flowsheet_, scenarios::kInfluentFeed);
  std::vector<host::BlockInstance*> instances;
  std::vector<StageBlock> blocks;
  for (const StageResult& s : stages_) {
    instances.push_back(&diagram_->block(s.block.label));
    blocks.push_back(s.block);
  }
  const host::Settings settings = flowsheet_settings(flowsheet_, blocks);

  // Each stage is judged as a single digester is: its figures with the gas
  // totals since the start, and its health at every sample.
  std::vector<RunRecord> records;
  records.reserve(instances.size());
  for (const StageResult& s : result.stages) records.emplace_back(s.block.scenario);
  std::vector<Sample> samples;
  samples.reserve(instances.size());
  std::vector<std::vector<m::HealthFlag>> flags(instances.size());
  std::vector<double> influent_now(m::influent::kCount);
  // The span handed in is not used; every stage's block is read directly, so that all of them are
  // recorded at the same t.
  const host::SampleSink keep_last = [&](double t, std::span<const double> /*first*/) {
    result.last_sample_time = t;
    samples.clear();
    for (std::size_t i = 0; i < instances.size(); ++i) {
      StageResult& s = result.stages[i];
      const auto y = instances[i]->output();
      const auto x = instances[i]->cont_states();
      // The input must hold at least kCount elements; whatever follows them is not part of the
      // recorded influent.
      const auto u = instances[i]->input().first(m::influent::kCount);
      // The sample is added before the flags are read, so that the flags include this sample.
      s.last_figures = records[i].add(t, y, u);
      flags[i] = records[i].flags();
      samples.push_back(
          Sample{.time = t, .effluent = y, .states = x, .influent = u, .figures = s.last_figures});
      // Copied into the result's own vectors, because the result outlives the diagram:
      // simulate_flowsheet destroys it on return.
      s.last_effluent.assign(y.begin(), y.end());
      s.last_states.assign(x.begin(), x.end());
      s.last_influent.assign(u.begin(), u.end());
    }
    // Comes after the loop, when every stage's flags belong to this t.
    result.plant_health.add(t, m::any_digester_flags(flags));
    plant_influent_.values(t, influent_now);
    result.last_plant_influent = influent_now;
    // Called last, so the callback sees stages already updated with this sample's figures and last
    // values.
    if (on_sample) on_sample(result.stages, samples, influent_now);
  };

  host::Watch watch = standard_watch(flowsheet_.plant.run, std::move(stop_requested));
  const double tolerance = negative_tolerance(flowsheet_.plant.run);
  // Goes through the stages in order and reports the first impossible effluent, with its
  // digester's label in front; nullopt means that no stage had one.
  watch.check_outputs = [&](double t, std::span<const double>) -> std::optional<std::string> {
    for (std::size_t i = 0; i < instances.size(); ++i) {
      const StageResult& s = result.stages[i];
      if (auto bad = impossible_effluent(instances[i]->output(), s.names, t, tolerance)) {
        return fmt::format("digester '{}': {}", s.block.label, *bad);
      }
    }
    return std::nullopt;
  };
  watch.element_name = [&](const std::string& block, host::VectorKind vector, std::size_t index) {
    return flowsheet_element_name(result.stages, block, vector, index);
  };
  // The callbacks refer to locals of this function, such as result, instances and records, so they
  // may be used only until this call returns.
  result.outcome = host::simulate(*diagram_, settings, host::Probe{result.stages.front().block.label},
                                  keep_last, observer, watch);
  // Health is taken over once, from the complete records, also when the outcome reports a failure.
  for (std::size_t i = 0; i < records.size(); ++i) result.stages[i].health = records[i].health();
  return result;
}

ReadyFlowsheet ready_flowsheet(scenarios::Flowsheet f,
                               const formats::DiagramDescription& description,
                               std::string display_name, RunSetup setup) {
  std::optional<scenarios::InfluentTable>& table = setup.influent;
  // A table already in the setup wins; only without one is the plant's dynamic influent fetched. A
  // constant influent leaves the table empty.
  if (!table) table = dynamic_influent(f.plant);
  if (setup.findings) {
    // The checks get a pointer into the table, so they have to run before it is moved into the
    // source below.
    setup.findings(scenarios::check_scenario(f.plant, setup.origins, table ? &*table : nullptr));
    for (const scenarios::Stage& stage : f.stages) {
      std::vector<scenarios::Finding> findings = scenarios::check_scenario(stage.scenario);
      for (scenarios::Finding& finding : findings) {
        finding.message = fmt::format("digester '{}': {}", stage.name, finding.message);
      }
      setup.findings(findings);
    }
  }
  // Made in a statement of its own, because it reads f.plant and the next statement moves f.
  host::Source influent = scenario_influent_source(f.plant, std::move(table));
  return ReadyFlowsheet(std::move(f), description, std::move(display_name), std::move(influent),
                        setup.plugin_dir, setup.plugins);
}

// Builds from a copy of f and without a plug-in cache. Unlike ready_flowsheet, it reports no
// findings.
FlowsheetResult simulate_flowsheet(const scenarios::Flowsheet& f,
                                   const formats::DiagramDescription& description,
                                   std::string_view display_name, host::Source influent,
                                   const std::filesystem::path& plugin_dir,
                                   const StageSampleCallback& on_sample,
                                   const host::StepObserver& observer,
                                   std::function<bool()> stop_requested) {
  ReadyFlowsheet ready(f, description, std::string(display_name), std::move(influent), plugin_dir);
  return ready.run(on_sample, observer, std::move(stop_requested));
}

// With 100 m3/d of influent at 10 kg COD/m3, no bypass, and one stage whose whole effluent leaves
// at 100 m3/d and 4 kg COD/m3, 400 of 1000 kg/d leave and COD_removal is 0.6. Stages of 1000 and
// 500 m3 at that flow give an HRT of 15 d.
PlantTotals plant_totals(std::span<const StageResult> stages, std::span<const Sample> samples,
                         std::span<const double> plant_influent, double influent_leaving) {
  PlantTotals t;
  double volume = 0.0;
  const double Q_in = plant_influent[m::influent::Q_D];
  double cod_leaving = influent_leaving * Q_in * m::total_cod(plant_influent);
  for (std::size_t i = 0; i < stages.size(); ++i) {
    const m::PlantFigures& fig = samples[i].figures;
    t.q_ch4_normal += fig[m::figure::q_ch4_normal];
    t.q_biogas_dry_normal += fig[m::figure::q_biogas_dry_normal];
    volume += stages[i].block.scenario.volumes[m::volume::V_liq];
    // Weighted by the share that leaves, so COD passed on to another stage is not counted at both:
    // a share of 0.25 adds a quarter of the stage's COD flow.
    cod_leaving += stages[i].leaving * samples[i].effluent[m::effluent::Q_D] *
                   m::total_cod(samples[i].effluent);
  }
  t.COD_removal = 1.0 - cod_leaving / (Q_in * m::total_cod(plant_influent));
  t.HRT = volume / Q_in;
  return t;
}

// The order must stay that of kPlantTotalNames, as the values carry no names of their own.
std::array<double, 4> total_values(const PlantTotals& t) {
  return {t.q_ch4_normal, t.q_biogas_dry_normal, t.COD_removal, t.HRT};
}

}  // namespace adm1::core
