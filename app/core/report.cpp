/*
 * Turns effluent vectors, plant figures and health flags into aligned text and into JSON members,
 * for one state or for a whole run. effluent_lines and effluent_members build the shared body of
 * each form, and their run_totals switch decides whether the gas totals since the start are shown.
 * The single-state functions work out the figures through scenario_figures, while the run
 * functions take figures the caller has already accumulated. summary_text and json_report assemble
 * the full report from these pieces.
 */
#include "app/core/report.hpp"

#include <fmt/format.h>

#include <array>
#include <iterator>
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

// Rows print in this order. The p_gas_co2 row also anchors the methane fraction, which
// effluent_lines prints right after it, so dropping that row drops the fraction too. The count in
// the type must match the rows: a larger one would add rows with a blank label that point at
// element 0.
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

// A value in a column of the summaries: six significant digits.
std::string column_number(double value) { return text::significant_text(value, 6); }

// The widths are minimums, so a longer text pushes the later columns right; the longest label,
// "methane fraction of dry gas", fills its 27 characters exactly. An empty name leaves its column
// blank.
std::string line(std::string_view label, std::string_view name, double value,
                 std::string_view unit) {
  return fmt::format("  {:<27} {:<11} {:>14}  {}\n", label, name, column_number(value), unit);
}

// Name, value and unit in columns, the meaning behind them. Units hold
// multi-byte characters (m3·d); fmt pads them by characters, not bytes.
std::string figure_line(std::size_t index, double value) {
  const model::Signal& d = model::figure::kSignals[index];
  return fmt::format("  {:<22} {:>12}  {:<18} {}\n", d.name, column_number(value), d.unit,
                     model::figure::kMeanings[index]);
}

std::string value_text(double value) { return text::significant_text(value, 4); }

// Judges one sample only. The pH is read from the effluent and not from the figures, so the
// effluent must reach e::pH; run_state_json tests for an empty one before it calls this.
std::vector<model::HealthFlag> final_health(const scenarios::Scenario& s,
                                            std::span<const double> effluent,
                                            const model::PlantFigures& figures) {
  return model::health_flags(figures, effluent[e::pH], model::load_parameters(s.parameters.data()));
}

// The readers below index the effluent by the layout; a narrower vector
// (from a plug-in that declares fewer outputs) is refused, not read past.
void check_effluent_width(std::span<const double> effluent, const char* reader) {
  if (effluent.size() >= model::kEffluentWidth) return;
  throw std::runtime_error(fmt::format("{} needs {} effluent elements, the run gave {}", reader,
                                       model::kEffluentWidth, effluent.size()));
}

}  // namespace

double methane_fraction(std::span<const double> effluent) {
  check_effluent_width(effluent, "the methane fraction");
  // The three pressures share one unit, which cancels: 0 hydrogen, 0.6 methane and 0.4 CO2 give
  // 0.6 / 1.0 = 0.6.
  const double dry = effluent[e::p_gas_h2] + effluent[e::p_gas_ch4] + effluent[e::p_gas_co2];
  return effluent[e::p_gas_ch4] / dry;
}

// Gives the figures of one instant. Totals since the start are added by RunRecord::add through
// model::accumulate_totals, so a report of a single state must leave them out.
model::PlantFigures scenario_figures(const scenarios::Scenario& s, std::span<const double> effluent,
                                     std::span<const double> influent) {
  return model::plant_figures(effluent, influent, model::load_parameters(s.parameters.data()),
                              model::load_volumes(s.volumes.data()));
}

std::string health_text(const std::vector<model::HealthFlag>& flags) {
  if (flags.empty()) return "ok";
  // Flags of one condition come one after another and share its name.
  std::string text;
  // The inserter appends through a pointer to `text`, so it can be mixed with text.append and
  // stays usable when the string grows.
  const auto out = std::back_inserter(text);
  for (std::size_t i = 0; i < flags.size(); ++i) {
    const model::HealthFlag& f = flags[i];
    // A condition's bracket stays open until the next condition or the final append closes it. Two
    // souring flags and one of low methane give "souring (pH ...", ", VFA_total ...", "); low
    // methane content (..." and ")". Only the previous flag is compared, so a condition with
    // scattered flags would be named again.
    const bool same = i > 0 && flags[i - 1].condition == f.condition;
    if (same) {
      text.append(", ");
    } else {
      fmt::format_to(out, "{}{} (", i > 0 ? "); " : "", f.condition);
    }
    fmt::format_to(out, "{} {} {} {}", f.figure, value_text(f.value), f.below ? "<" : ">",
                   value_text(f.threshold));
    // A dimensionless "-" is not printed, so a pH flag reads "pH 5.2 < 6.8".
    if (f.unit != "-") fmt::format_to(out, " {}", f.unit);
  }
  return text.append(")");
}

namespace {

// The effluent lines and the plant figures, without a health line; the
// figures' gas totals since the start only where they are a run's.
std::string effluent_lines(std::span<const double> y, const model::PlantFigures& figures,
                           bool run_totals) {
  std::string text;
  check_effluent_width(y, "the summary");
  for (const SummaryLine& line_of : kSummary) {
    const model::Signal& signal = e::kSignals[line_of.index];
    text += line(line_of.label, signal.name, y[line_of.index], signal.unit);
    if (line_of.index == e::p_gas_co2) {
      text += line("methane fraction of dry gas", "", methane_fraction(y), "-");
    }
  }
  text += "\nplant figures:\n";
  for (std::size_t i = 0; i < model::figure::kCount; ++i) {
    if (run_totals || !model::is_run_total(i)) text += figure_line(i, figures[i]);
  }
  return text;
}

std::string with_unit(double value, std::string_view unit) {
  std::string text = value_text(value);
  if (unit != "-") text.append(" ").append(unit);
  return text;
}

nlohmann::ordered_json flags_json(const std::vector<model::HealthFlag>& flags) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const model::HealthFlag& f : flags) {
    out.push_back({{"condition", std::string(f.condition)},
                   {"figure", std::string(f.figure)},
                   {"value", f.value},
                   {"threshold", f.threshold},
                   {"unit", std::string(f.unit)},
                   {"below", f.below}});
  }
  return out;
}

}  // namespace

// The days are the history's own figure, not last minus first: 21 to 24.5 d can come with 3.75 d.
// The worst value is printed without a unit, since the threshold beside it carries one.
std::string episode_text(const model::HealthEpisode& ep) {
  return fmt::format("{:<20} t = {} to {} d ({} d): worst {} {} {} {} at t = {} d", ep.condition,
                     text::significant_text(ep.first), text::significant_text(ep.last),
                     text::significant_text(ep.days, 3), ep.figure, value_text(ep.worst),
                     ep.below ? "<" : ">", with_unit(ep.threshold, ep.unit),
                     value_text(ep.worst_time));
}

std::string episodes_text(const model::HealthHistory& history) {
  const std::vector<model::HealthEpisode>& episodes = history.episodes();
  if (episodes.empty()) return "health over the run: ok at every sample\n";
  std::string text = fmt::format("health over the run: {} {}\n", episodes.size(),
                                 episodes.size() == 1 ? "episode" : "episodes");
  for (const model::HealthEpisode& ep : episodes) text += fmt::format("  {}\n", episode_text(ep));
  return text;
}

nlohmann::ordered_json episodes_json(const model::HealthHistory& history) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const model::HealthEpisode& ep : history.episodes()) {
    out.push_back({{"condition", std::string(ep.condition)},
                   {"first", ep.first},
                   {"last", ep.last},
                   {"days", ep.days},
                   {"figure", std::string(ep.figure)},
                   {"worst", ep.worst},
                   {"worst_time", ep.worst_time},
                   {"threshold", ep.threshold},
                   {"unit", std::string(ep.unit)},
                   {"below", ep.below}});
  }
  return out;
}

std::string effluent_text(const scenarios::Scenario& s, std::span<const double> y,
                          std::span<const double> influent) {
  const model::PlantFigures figures = scenario_figures(s, y, influent);
  std::string text = effluent_lines(y, figures, false);
  text.append("\nhealth: ").append(health_text(final_health(s, y, figures))).append("\n");
  return text;
}

// The figures come from the caller because their totals depend on the earlier samples and cannot
// be rebuilt from this effluent alone.
std::string run_state_text(const scenarios::Scenario& s, double t, std::span<const double> y,
                           const model::PlantFigures& figures) {
  return effluent_lines(y, figures, true) + fmt::format("\nhealth at t = {} d: {}\n", value_text(t),
                                                        health_text(final_health(s, y, figures)));
}

std::string summary_text(const scenarios::Scenario& s, const SimulationResult& result) {
  const FormulationTraits& f = formulation(s.run.model);
  std::string text = fmt::format("{} ({}), {} d; effluent at t = {} d:\n\n", f.digester, f.name,
                                 text::significant_text(s.run.days),
                                 text::significant_text(result.last_sample_time));
  // A run that recorded no sample has no effluent, and effluent_lines would throw on its width, so
  // only the heading, the episodes and the integrator's line are printed.
  if (!result.last_effluent.empty()) {
    text += run_state_text(s, result.last_sample_time, result.last_effluent, result.last_figures);
  }
  text += episodes_text(result.health);
  return text + stats_text(result.outcome.stats);
}

std::string stats_text(const host::Stats& st) {
  return fmt::format(
      "\nintegrator: {} steps, {} right-hand-side evaluations, {} Jacobian evaluations, {} "
      "linear-solver setups, {} error-test failures, {} nonlinear-solver failures, {} s\n",
      st.steps, st.rhs_evals, st.jac_evals, st.lin_setups, st.error_test_failures,
      st.nonlinear_failures, text::fixed_text(st.wall_seconds, 3));
}

namespace {

nlohmann::ordered_json effluent_members(const scenarios::Scenario& s, std::span<const double> y,
                                        const model::PlantFigures& values, bool run_totals) {
  nlohmann::ordered_json effluent = nlohmann::ordered_json::object();
  const std::span<const model::Signal> names = effluent_names(s.run.model);
  // Stops at the shorter of names and values: a narrower effluent gives fewer members, and
  // elements beyond the model's names are left out.
  for (std::size_t i = 0; i < names.size() && i < y.size(); ++i) {
    effluent[std::string(names[i].name)] = y[i];
  }
  nlohmann::ordered_json figures = nlohmann::ordered_json::object();
  for (std::size_t i = 0; i < model::figure::kCount; ++i) {
    if (!run_totals && model::is_run_total(i)) continue;
    const model::Signal& d = model::figure::kSignals[i];
    // report_units recognises such a pair by its string "unit" and copies that, so the key must
    // keep its name.
    figures[std::string(d.name)] = {{"value", values[i]}, {"unit", std::string(d.unit)}};
  }
  nlohmann::ordered_json report;
  report["effluent"] = std::move(effluent);
  report["figures"] = std::move(figures);
  return report;
}

}  // namespace

nlohmann::ordered_json effluent_json(const scenarios::Scenario& s, std::span<const double> y,
                                     std::span<const double> influent) {
  const model::PlantFigures values = scenario_figures(s, y, influent);
  nlohmann::ordered_json report = effluent_members(s, y, values, false);
  nlohmann::ordered_json flags = flags_json(final_health(s, y, values));
  const bool ok = flags.empty();
  report["health"] = {{"ok", ok}, {"flags", std::move(flags)}};
  return report;
}

nlohmann::ordered_json run_state_json(const scenarios::Scenario& s, std::span<const double> y,
                                      const model::PlantFigures& figures,
                                      const model::HealthHistory& history) {
  nlohmann::ordered_json report;
  // Without a sample `report` stays null here and becomes an object when "health" is assigned, so
  // "effluent" and "figures" are absent rather than empty.
  if (!y.empty()) report = effluent_members(s, y, figures, true);
  // "ok" is over every sample; "flags" are those of the last one.
  nlohmann::ordered_json flags =
      y.empty() ? nlohmann::ordered_json::array() : flags_json(final_health(s, y, figures));
  // A run that soured and recovered has "ok" false and its episode listed, while "flags" is empty
  // because the last sample raised none.
  report["health"] = {{"ok", history.episodes().empty()},
                      {"episodes", episodes_json(history)},
                      {"flags", std::move(flags)}};
  return report;
}

nlohmann::ordered_json json_report(const scenarios::Scenario& s, const SimulationResult& result) {
  const host::Stats& st = result.outcome.stats;
  nlohmann::ordered_json report;
  report["model"] = std::string(formulation(s.run.model).name);
  report["days"] = s.run.days;
  report["time"] = result.last_sample_time;
  nlohmann::ordered_json body =
      run_state_json(s, result.last_effluent, result.last_figures, result.health);
  // Lifts the members of `body` to the top level in their order, so they follow "time" instead of
  // sitting in an object of their own.
  for (auto& [key, value] : body.items()) report[key] = std::move(value);
  // "time" is how far the integrator got, which may lie past the last recorded sample: a stop at
  // 12.3 d after a sample at 12 d gives 12.3 and 12.
  if (!result.outcome.completed) {
    report["failure"] = {{"time", result.outcome.t_reached},
                         {"last_sample", result.last_sample_time},
                         {"reason", result.outcome.failure},
                         {"message", stop_message(result.outcome, kScenarioStepLimit)}};
  }
  report["stats"] = stats_json(st);
  // Must come last: report_units mirrors the members present when it is called, so one added
  // afterwards would have no unit.
  report["units"] = report_units(report);
  return report;
}

nlohmann::ordered_json stats_json(const host::Stats& st) {
  // unit_of in report_units.cpp gives seconds to the keys that end in "_seconds" and "-" to the
  // rest, so a new time needs that ending.
  return {{"steps", st.steps},
          {"rhs_evals", st.rhs_evals},
          {"jac_evals", st.jac_evals},
          {"lin_setups", st.lin_setups},
          {"error_test_failures", st.error_test_failures},
          {"nonlinear_failures", st.nonlinear_failures},
          {"wall_seconds", st.wall_seconds}};
}

}  // namespace adm1::core
