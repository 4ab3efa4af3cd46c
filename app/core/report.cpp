#include "app/core/report.hpp"

#include <array>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/core/formulation.hpp"
#include "app/core/report_units.hpp"
#include "model/layout.hpp"
#include "model/volumes.hpp"
#include "text/number_text.hpp"

namespace adm1::core {
namespace {

namespace e = model::effluent;

struct SummaryLine {
  std::string_view label;
  e::Index index;
};

constexpr std::array<SummaryLine, 12> kSummary{{
    {"pH", e::pH},
    {"biogas flow, wet at T_op", e::q_gas_norm},
    {"hydrogen partial pressure", e::p_gas_h2},
    {"methane partial pressure", e::p_gas_ch4},
    {"CO2 partial pressure", e::p_gas_co2},
    {"valerate", e::S_va},
    {"butyrate", e::S_bu},
    {"propionate", e::S_pro},
    {"acetate", e::S_ac},
    {"inorganic carbon", e::S_IC},
    {"inorganic nitrogen", e::S_IN},
    {"free ammonia", e::S_nh3},
}};

std::string line(std::string_view label, std::string_view name, double value,
                 std::string_view unit) {
  std::array<char, 160> buffer{};
  std::snprintf(buffer.data(), buffer.size(), "  %-27.*s %-11.*s %14.6g  %.*s\n",
                static_cast<int>(label.size()), label.data(), static_cast<int>(name.size()),
                name.data(), value, static_cast<int>(unit.size()), unit.data());
  return buffer.data();
}

// Name, value and unit in columns, the meaning behind them. Units hold
// multi-byte characters (m3·d), so their column is padded by characters.
std::string figure_line(std::size_t index, double value) {
  const model::Signal& d = model::figure::kSignals[index];
  constexpr std::size_t kUnitWidth = 18;
  std::array<char, 64> head{};
  std::snprintf(head.data(), head.size(), "  %-20.*s %14.6g  ", static_cast<int>(d.name.size()),
                d.name.data(), value);
  std::string text = head.data();
  text.append(d.unit);
  std::size_t characters = 0;
  for (const char c : d.unit) characters += (static_cast<unsigned char>(c) & 0xC0U) != 0x80U;
  text.append(characters < kUnitWidth ? kUnitWidth - characters : 0, ' ');
  text.append(" ").append(model::figure::kMeanings[index]).append("\n");
  return text;
}

std::string value_text(double value) { return text::significant_text(value, 4); }

std::vector<model::HealthFlag> final_health(const scenarios::Scenario& s,
                                            std::span<const double> effluent,
                                            const model::PlantFigures& figures) {
  return model::health_flags(figures, effluent[e::pH], model::load_parameters(s.parameters.data()));
}

// The readers below index the effluent by the layout; a narrower vector
// (from a plug-in that declares fewer outputs) is refused, not read past.
void check_effluent_width(std::span<const double> effluent, const char* reader) {
  if (effluent.size() >= model::kEffluentWidth) return;
  throw std::runtime_error(std::string(reader) + " needs " + std::to_string(model::kEffluentWidth) +
                           " effluent elements, the run gave " + std::to_string(effluent.size()));
}

}  // namespace

double methane_fraction(std::span<const double> effluent) {
  check_effluent_width(effluent, "the methane fraction");
  const double dry = effluent[e::p_gas_h2] + effluent[e::p_gas_ch4] + effluent[e::p_gas_co2];
  return effluent[e::p_gas_ch4] / dry;
}

model::PlantFigures scenario_figures(const scenarios::Scenario& s, std::span<const double> effluent,
                                     std::span<const double> influent) {
  return model::plant_figures(effluent, influent, model::load_parameters(s.parameters.data()),
                              model::load_volumes(s.volumes.data()));
}

std::string health_text(const std::vector<model::HealthFlag>& flags) {
  if (flags.empty()) return "ok";
  // Flags of one condition come one after another and share its name.
  std::string text;
  for (std::size_t i = 0; i < flags.size(); ++i) {
    const model::HealthFlag& f = flags[i];
    const bool same = i > 0 && flags[i - 1].condition == f.condition;
    if (same) {
      text.append(", ");
    } else {
      if (i > 0) text.append("); ");
      text.append(f.condition).append(" (");
    }
    text.append(f.figure).append(" ").append(value_text(f.value));
    text.append(f.below ? " < " : " > ").append(value_text(f.threshold));
    if (f.unit != "-") text.append(" ").append(f.unit);
  }
  return text.append(")");
}

std::string effluent_text(const scenarios::Scenario& s, std::span<const double> y,
                          std::span<const double> influent) {
  std::string text;
  check_effluent_width(y, "the summary");
  for (const SummaryLine& line_of : kSummary) {
    const model::Signal& signal = e::kSignals[line_of.index];
    text += line(line_of.label, signal.name, y[line_of.index], signal.unit);
    if (line_of.index == e::p_gas_co2) {
      text += line("methane fraction of dry gas", "", methane_fraction(y), "-");
    }
  }
  const model::PlantFigures figures = scenario_figures(s, y, influent);
  text += "\nplant figures:\n";
  for (std::size_t i = 0; i < model::figure::kCount; ++i) {
    text += figure_line(i, figures[i]);
  }
  text.append("\nhealth: ").append(health_text(final_health(s, y, figures))).append("\n");
  return text;
}

std::string summary_text(const scenarios::Scenario& s, const SimulationResult& result) {
  const FormulationTraits& f = formulation(s.run.model);
  std::array<char, 200> head{};
  std::snprintf(head.data(), head.size(), "%.*s (%.*s), %g d; effluent at t = %g d:\n\n",
                static_cast<int>(f.digester.size()), f.digester.data(),
                static_cast<int>(f.name.size()), f.name.data(), s.run.days,
                result.last_sample_time);
  std::string text = head.data();
  text += effluent_text(s, result.last_effluent, result.last_influent);
  const host::Stats& st = result.outcome.stats;
  std::array<char, 320> stats{};
  std::snprintf(stats.data(), stats.size(),
                "\nintegrator: %ld steps, %ld right-hand-side evaluations, %ld Jacobian "
                "evaluations, %ld linear-solver setups, %ld error-test failures, %ld "
                "nonlinear-solver failures, %.3f s\n",
                st.steps, st.rhs_evals, st.jac_evals, st.lin_setups, st.error_test_failures,
                st.nonlinear_failures, st.wall_seconds);
  text += stats.data();
  return text;
}

nlohmann::ordered_json effluent_json(const scenarios::Scenario& s, std::span<const double> y,
                                     std::span<const double> influent) {
  nlohmann::ordered_json effluent = nlohmann::ordered_json::object();
  const std::span<const model::Signal> names = effluent_names(s.run.model);
  for (std::size_t i = 0; i < names.size() && i < y.size(); ++i) {
    effluent[std::string(names[i].name)] = y[i];
  }
  const model::PlantFigures values = scenario_figures(s, y, influent);
  nlohmann::ordered_json figures = nlohmann::ordered_json::object();
  for (std::size_t i = 0; i < model::figure::kCount; ++i) {
    const model::Signal& d = model::figure::kSignals[i];
    figures[std::string(d.name)] = {{"value", values[i]}, {"unit", std::string(d.unit)}};
  }
  nlohmann::ordered_json flags = nlohmann::ordered_json::array();
  for (const model::HealthFlag& f : final_health(s, y, values)) {
    flags.push_back({{"condition", std::string(f.condition)},
                     {"figure", std::string(f.figure)},
                     {"value", f.value},
                     {"threshold", f.threshold},
                     {"unit", std::string(f.unit)},
                     {"below", f.below}});
  }
  nlohmann::ordered_json report;
  report["effluent"] = std::move(effluent);
  report["figures"] = std::move(figures);
  report["health"] = {{"ok", flags.empty()}, {"flags", std::move(flags)}};
  return report;
}

nlohmann::ordered_json json_report(const scenarios::Scenario& s, const SimulationResult& result) {
  const host::Stats& st = result.outcome.stats;
  nlohmann::ordered_json report;
  report["model"] = std::string(formulation(s.run.model).name);
  report["days"] = s.run.days;
  nlohmann::ordered_json body = effluent_json(s, result.last_effluent, result.last_influent);
  for (auto& [key, value] : body.items()) report[key] = std::move(value);
  report["stats"] = {{"steps", st.steps},
                     {"rhs_evals", st.rhs_evals},
                     {"jac_evals", st.jac_evals},
                     {"lin_setups", st.lin_setups},
                     {"error_test_failures", st.error_test_failures},
                     {"nonlinear_failures", st.nonlinear_failures},
                     {"wall_seconds", st.wall_seconds}};
  report["units"] = report_units(report);
  return report;
}

}  // namespace adm1::core
