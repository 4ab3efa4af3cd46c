/*
 * Renders a finished flowsheet run as text or as ordered JSON. The stage sections reuse the
 * single-run report functions and add the stage's label and model, while the plant totals are
 * worked out from the stages' last samples. Text and JSON share those totals and the health
 * records, so both forms give the same values. The summary and the full JSON join these parts and
 * add the solver statistics.
 */
#include "app/core/flowsheet_report.hpp"

#include <fmt/format.h>

#include <array>
#include <iterator>
#include <string_view>

#include "app/core/formulation.hpp"
#include "app/core/report.hpp"
#include "app/core/report_units.hpp"
#include "text/number_text.hpp"

namespace adm1::core {
// Computes the figures of each stage afresh from its last effluent and influent, then bundles them
// with that sample for plant_totals. Both vectors follow the order of result.stages, which is what
// lets index i pair a stage with its figures.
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

namespace {

// The two line breaks leave an empty line between the heading and the body that callers append.
std::string stage_heading(const StageResult& s, std::string_view heading) {
  const FormulationTraits& form = formulation(s.block.model);
  return fmt::format("{}: {} ({}), {}:\n\n", s.block.label, form.digester, form.name, heading);
}

}  // namespace

std::string flowsheet_stages_text(const FlowsheetResult& result, const std::string& heading) {
  std::string text;
  for (const StageResult& s : result.stages) {
    text += stage_heading(s, heading);
    text += effluent_text(s.block.scenario, s.last_effluent, s.last_influent);
    text += "\n";
  }
  return text;
}

// Counts the episodes of all stages first, so that a run without trouble is told in one line.
// Otherwise each stage is listed, including those with nothing to report.
std::string flowsheet_health_text(const FlowsheetResult& result) {
  std::size_t count = 0;
  for (const StageResult& s : result.stages) count += s.health.episodes().size();
  if (count == 0) return "health over the run: every stage ok at every sample\n";
  std::string text =
      fmt::format("health over the run: {} {}\n", count, count == 1 ? "episode" : "episodes");
  for (const StageResult& s : result.stages) {
    if (s.health.episodes().empty()) {
      text += fmt::format("  stage '{}': ok at every sample\n", s.block.label);
    }
    for (const model::HealthEpisode& ep : s.health.episodes()) {
      text += fmt::format("  stage '{}': {}\n", s.block.label, episode_text(ep));
    }
  }
  std::string days;
  for (const model::ConditionName& c : model::kConditions) {
    // Conditions that never held are left out of the list. The separator is written only once the
    // list has an entry, so two conditions read as "A 2 d, B 1.5 d".
    const double d = result.plant_health.days(c.condition);
    if (d > 0.0)
      days +=
          fmt::format("{}{} {} d", days.empty() ? "" : ", ", c.name, text::significant_text(d, 3));
  }
  return text + fmt::format("  days on which any stage held a condition: {}\n", days);
}

// The values, the labels and kPlantTotalNames are matched by position alone, so a change to the
// order of one has to be made in all three.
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
  const std::string heading =
      fmt::format("{} d; effluent at t = {} d", text::significant_text(f.plant.run.days),
                  text::significant_text(result.last_sample_time));
  std::string text;
  for (const StageResult& s : result.stages) {
    text += stage_heading(s, heading);
    // A stage without a last sample shows its heading alone, since there is no effluent to
    // describe.
    if (!s.last_effluent.empty()) {
      text += run_state_text(s.block.scenario, result.last_sample_time, s.last_effluent,
                             s.last_figures);
    }
    text += "\n";
  }
  text += flowsheet_health_text(result) + "\n";
  text += plant_totals_text(result);
  return text + stats_text(result.outcome.stats);
}

nlohmann::ordered_json flowsheet_stages_json(const FlowsheetResult& result) {
  nlohmann::ordered_json stages = nlohmann::ordered_json::object();
  for (const StageResult& s : result.stages) {
    nlohmann::ordered_json stage;
    stage["model"] = std::string(formulation(s.block.model).name);
    nlohmann::ordered_json body = effluent_json(s.block.scenario, s.last_effluent, s.last_influent);
    // The single-run members are moved in beside "model" rather than nested under a key of their
    // own. The JSON type keeps insertion order, so "model" stays first.
    for (auto& [key, value] : body.items()) stage[key] = std::move(value);
    stages[s.block.label] = std::move(stage);
  }
  return stages;
}

nlohmann::ordered_json plant_totals_json(const FlowsheetResult& result) {
  const std::array<double, 4> totals = total_values(final_totals(result));
  nlohmann::ordered_json plant = nlohmann::ordered_json::object();
  for (std::size_t i = 0; i < totals.size(); ++i) {
    // Each total becomes an object under its name, with value and unit taken from the same index.
    plant[std::string(kPlantTotalNames[i].first)] = {
        {"value", totals[i]}, {"unit", std::string(kPlantTotalNames[i].second)}};
  }
  return plant;
}

nlohmann::ordered_json flowsheet_json(const scenarios::Flowsheet& f,
                                      const FlowsheetResult& result) {
  nlohmann::ordered_json report;
  report["days"] = f.plant.run.days;
  report["time"] = result.last_sample_time;
  nlohmann::ordered_json stages = nlohmann::ordered_json::object();
  // Turns false with the first stage that had an episode and stays false, so one brief episode in
  // one stage is enough to mark the plant as not ok.
  bool ok = true;
  for (const StageResult& s : result.stages) {
    nlohmann::ordered_json stage;
    stage["model"] = std::string(formulation(s.block.model).name);
    nlohmann::ordered_json body =
        run_state_json(s.block.scenario, s.last_effluent, s.last_figures, s.health);
    for (auto& [key, value] : body.items()) stage[key] = std::move(value);
    ok = ok && s.health.episodes().empty();
    stages[s.block.label] = std::move(stage);
  }
  report["stages"] = std::move(stages);
  nlohmann::ordered_json days = nlohmann::ordered_json::object();
  for (const model::ConditionName& c : model::kConditions) {
    // Every condition is written here, even at zero days, so the set of keys does not depend on
    // the run, unlike the list in the text form.
    days[std::string(c.key)] = result.plant_health.days(c.condition);
  }
  report["health"] = {{"ok", ok}, {"days_unhealthy", std::move(days)}};
  // A run that stopped before its first sample has no totals to give.
  if (!result.last_plant_influent.empty()) report["plant"] = plant_totals_json(result);
  if (!result.outcome.completed) {
    // The time reached and the last sample are given separately, because a run can stop between
    // two samples.
    report["failure"] = {{"time", result.outcome.t_reached},
                         {"last_sample", result.last_sample_time},
                         {"reason", result.outcome.failure},
                         {"message", stop_message(result.outcome, kScenarioStepLimit)}};
  }
  report["stats"] = stats_json(result.outcome.stats);
  // The units are derived from the report itself, so this has to follow the other sections; a
  // section added after it would not be seen by report_units.
  report["units"] = report_units(report);
  return report;
}

}  // namespace adm1::core
