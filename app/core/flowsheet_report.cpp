#include "app/core/flowsheet_report.hpp"

#include <fmt/format.h>

#include <array>
#include <iterator>

#include "app/core/formulation.hpp"
#include "app/core/report.hpp"
#include "app/core/report_units.hpp"
#include "text/number_text.hpp"

namespace adm1::core {
PlantTotals final_totals(const FlowsheetResult& result) {
  std::vector<model::PlantFigures> figures;
  for (const StageResult& s : result.stages) {
    figures.push_back(scenario_figures(s.block.scenario, s.last_effluent, s.last_influent));
  }
  std::vector<Sample> samples;
  for (std::size_t i = 0; i < result.stages.size(); ++i) {
    const StageResult& s = result.stages[i];
    samples.push_back(Sample{.time = result.last_sample_time,
                             .effluent = s.last_effluent,
                             .states = s.last_states,
                             .influent = s.last_influent,
                             .figures = figures[i]});
  }
  return plant_totals(result.stages, samples, result.last_plant_influent, result.influent_leaving);
}

std::string flowsheet_stages_text(const FlowsheetResult& result, const std::string& heading) {
  std::string text;
  for (const StageResult& s : result.stages) {
    const FormulationTraits& form = formulation(s.block.model);
    fmt::format_to(std::back_inserter(text), "{}: {} ({}), {}:\n\n", s.block.label, form.digester,
                   form.name, heading);
    text += effluent_text(s.block.scenario, s.last_effluent, s.last_influent);
    text += "\n";
  }
  return text;
}

std::string plant_totals_text(const FlowsheetResult& result) {
  const std::array<double, 4> totals = total_values(final_totals(result));
  constexpr std::array<const char*, 4> kLabels{"methane at normal conditions, all digesters",
                                               "dry biogas at normal conditions, all digesters",
                                               "COD removal of the plant", "overall HRT"};
  std::string text = "plant totals:\n";
  for (std::size_t i = 0; i < totals.size(); ++i) {
    const auto& [name, unit] = kPlantTotalNames[i];
    fmt::format_to(std::back_inserter(text), "  {:<48} plant.{:<20} {:>12} {}\n", kLabels[i], name,
                   text::significant_text(totals[i], 6), unit);
  }
  return text;
}

std::string flowsheet_summary_text(const scenarios::Flowsheet& f, const FlowsheetResult& result) {
  std::string text = flowsheet_stages_text(
      result, fmt::format("{} d; effluent at t = {} d", text::significant_text(f.plant.run.days),
                          text::significant_text(result.last_sample_time)));
  text += plant_totals_text(result);
  const host::Stats& st = result.outcome.stats;
  fmt::format_to(std::back_inserter(text),
                 "\nintegrator: {} steps, {} right-hand-side evaluations, {} Jacobian evaluations, "
                 "{} linear-solver setups, {} s\n",
                 st.steps, st.rhs_evals, st.jac_evals, st.lin_setups,
                 text::fixed_text(st.wall_seconds, 3));
  return text;
}

nlohmann::ordered_json flowsheet_stages_json(const FlowsheetResult& result) {
  nlohmann::ordered_json stages = nlohmann::ordered_json::object();
  for (const StageResult& s : result.stages) {
    nlohmann::ordered_json stage;
    stage["model"] = std::string(formulation(s.block.model).name);
    nlohmann::ordered_json body = effluent_json(s.block.scenario, s.last_effluent, s.last_influent);
    for (auto& [key, value] : body.items()) stage[key] = std::move(value);
    stages[s.block.label] = std::move(stage);
  }
  return stages;
}

nlohmann::ordered_json plant_totals_json(const FlowsheetResult& result) {
  const std::array<double, 4> totals = total_values(final_totals(result));
  nlohmann::ordered_json plant = nlohmann::ordered_json::object();
  for (std::size_t i = 0; i < totals.size(); ++i) {
    plant[std::string(kPlantTotalNames[i].first)] = {
        {"value", totals[i]}, {"unit", std::string(kPlantTotalNames[i].second)}};
  }
  return plant;
}

nlohmann::ordered_json flowsheet_json(const scenarios::Flowsheet& f,
                                      const FlowsheetResult& result) {
  nlohmann::ordered_json report;
  report["days"] = f.plant.run.days;
  report["stages"] = flowsheet_stages_json(result);
  report["plant"] = plant_totals_json(result);
  const host::Stats& st = result.outcome.stats;
  report["stats"] = stats_json(st);
  report["units"] = report_units(report);
  return report;
}

}  // namespace adm1::core
