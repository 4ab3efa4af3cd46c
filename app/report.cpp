/*
 * Turns a finished simulation into readable text or a JSON object. The text has a heading, a fixed
 * selection of effluent signals with names and units from the layout table, and the integrator's
 * counters. The JSON instead pairs the result's own names with its last effluent values, so it is
 * not bound to that selection. Both take the model's name from its formulation.
 */
#include "app/report.hpp"

#include <array>
#include <cstdio>
#include <string_view>

#include "app/formulation.hpp"
#include "model/layout.hpp"

namespace adm1::app {
namespace {

namespace e = model::effluent;

struct SummaryLine {
  std::string_view label;
  e::Index index;
};

// Rows print in this order. Keep the array size equal to the number of rows: a missing one would
// leave an empty label with index 0.
constexpr std::array<SummaryLine, 12> kSummary{{
    {"pH", e::pH},
    {"biogas flow", e::q_gas_norm},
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
  // The views need not end in a null byte, so each is passed with its length. Fixed widths align
  // the columns, and snprintf cuts a line at 159 characters.
  std::snprintf(buffer.data(), buffer.size(), "  %-27.*s %-11.*s %14.6g  %.*s\n",
                static_cast<int>(label.size()), label.data(), static_cast<int>(name.size()),
                name.data(), value, static_cast<int>(unit.size()), unit.data());
  return buffer.data();
}

}  // namespace

double methane_fraction(std::span<const double> effluent) {
  // Partial pressures of 0.1, 0.6 and 0.3 give 0.6 / 1.0 = 0.6. If all three are zero the result
  // is NaN.
  const double dry = effluent[e::p_gas_h2] + effluent[e::p_gas_ch4] + effluent[e::p_gas_co2];
  return effluent[e::p_gas_ch4] / dry;
}

std::string summary_text(scenario::Model model, double days, const SimulationResult& result) {
  const Formulation& f = formulation(model);
  const auto& y = result.last_effluent;
  std::array<char, 200> head{};
  // Both the requested length and the time of the last sample are shown, since the values below
  // belong to the latter.
  std::snprintf(head.data(), head.size(), "%.*s (%.*s), %g d; effluent at t = %g d:\n\n",
                static_cast<int>(f.digester.size()), f.digester.data(),
                static_cast<int>(f.name.size()), f.name.data(), days, result.last_sample_time);
  std::string text = head.data();
  for (const SummaryLine& s : kSummary) {
    // The same index picks the signal's description and its value, so kSignals and the effluent
    // must share one order.
    const model::Signal& signal = e::kSignals[s.index];
    text += line(s.label, signal.name, y[s.index], signal.unit);
    // The ratio follows the last of the three pressures it is made from.
    if (s.index == e::p_gas_co2) {
      text += line("methane fraction of dry gas", "", methane_fraction(y), "-");
    }
  }
  const engine::Stats& st = result.outcome.stats;
  std::array<char, 200> stats{};
  std::snprintf(stats.data(), stats.size(),
                "\nintegrator: %ld steps, %ld right-hand-side evaluations, %ld Jacobian "
                "evaluations, %.3f s\n",
                st.steps, st.rhs_evals, st.jac_evals, st.wall_seconds);
  text += stats.data();
  return text;
}

nlohmann::ordered_json json_report(scenario::Model model, double days,
                                   const SimulationResult& result) {
  nlohmann::ordered_json effluent = nlohmann::ordered_json::object();
  // Stops at the shorter of the two lists. A repeated name would overwrite the earlier value.
  for (std::size_t i = 0; i < result.names.size() && i < result.last_effluent.size(); ++i) {
    effluent[std::string(result.names[i].name)] = result.last_effluent[i];
  }
  const engine::Stats& st = result.outcome.stats;
  nlohmann::ordered_json report;
  report["model"] = std::string(formulation(model).name);
  report["days"] = days;
  report["effluent"] = std::move(effluent);
  report["stats"] = {{"steps", st.steps},
                     {"rhs_evals", st.rhs_evals},
                     {"jac_evals", st.jac_evals},
                     {"wall_seconds", st.wall_seconds}};
  return report;
}

}  // namespace adm1::app
