/*
 * Maps a table and a name to the double that holds the value inside a scenario, and words the
 * refusals for names and numbers that do not fit. Lookups by name go through slots_in, which pairs
 * the layout's signal names with addresses in the scenario, so listing, reading, setting and name
 * suggestions share one set of names. Setting a number checks its name and that it is finite;
 * ranges and relations between values are left to scenario_fault, which runs on a filled scenario.
 * The pointers and references handed out reach into the caller's scenario and last only as long as
 * it does.
 */
#include "scenarios/scenario_values.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <type_traits>
#include <utility>

#include "model/layout.hpp"
#include "text/input_error.hpp"
#include "text/nearest_name.hpp"
#include "text/number_text.hpp"
#include "text/shown.hpp"

namespace adm1::scenarios {

using text::InputError;
using text::number_text;
using text::shown;

namespace {

using scenarios::Scenario;

// A name and the double it addresses, const or not with the scenario.
template <typename Double>
struct Slot {
  std::string_view name;
  std::string_view unit;
  // Points into the scenario's own array or field, so writing through it changes the scenario.
  Double* value;
};

// N is deduced from the names and from the values alike, so a name table and an array of different
// lengths do not compile. The addresses are those of the scenario's elements, not of the span,
// which is gone after the return.
template <typename Double, std::size_t N>
std::vector<Slot<Double>> slots_of(const std::array<model::Signal, N>& signals,
                                   std::span<Double, N> values) {
  std::vector<Slot<Double>> slots;
  slots.reserve(N);
  for (std::size_t i = 0; i < N; ++i)
    slots.push_back({signals[i].name, signals[i].unit, &values[i]});
  return slots;
}

// The numbers of a table; `S` is Scenario or const Scenario.
template <typename S,
          typename Double = std::conditional_t<std::is_const_v<S>, const double, double>>
std::vector<Slot<Double>> slots_in(S& s, std::string_view table) {
  if (table == "parameters") return slots_of(model::param::kSignals, std::span(s.parameters));
  if (table == "initial_state") return slots_of(model::state::kSignals, std::span(s.initial_state));
  if (table == "volumes") return slots_of(model::volume::kSignals, std::span(s.volumes));
  if (table == "influent") return slots_of(model::influent::kSignals, std::span(s.influent));
  // The factors borrow the influent names but not their units: a factor is dimensionless whatever
  // it multiplies.
  if (table == kInfluentScale) {
    std::vector<Slot<Double>> slots;
    for (std::size_t i = 0; i < model::influent::kCount; ++i) {
      slots.push_back({model::influent::kSignals[i].name, "-", &s.influent_scale[i]});
    }
    return slots;
  }
  if (table == "solvers") {
    // The acid-base solver's seven start values and the hydrogen solver's
    // one, by the names of the digester inputs they feed.
    namespace a = model::algebraic;
    // The loop below pairs algebraic signal i with acid-base start value i, and the hydrogen
    // signal is taken from just after them. These checks stop the build if either layout is
    // reordered or resized, which would otherwise put a start value under another value's name.
    static_assert(a::S_nh3 - a::kFirst + 1 == model::acid_base::kCount);
    static_assert(a::S_H_ion - a::kFirst == model::acid_base::S_H_ion);
    static_assert(a::S_h2 == a::S_nh3 + 1 && model::hydrogen::kCount == 1);
    std::vector<Slot<Double>> slots;
    for (std::size_t i = 0; i < model::acid_base::kCount; ++i) {
      slots.push_back({a::kSignals[i].name, a::kSignals[i].unit, &s.acid_base_start[i]});
    }
    const model::Signal& h2 = a::kSignals[a::S_h2 - a::kFirst];
    slots.push_back({h2.name, h2.unit, &s.hydrogen_start[model::hydrogen::S_h2]});
    return slots;
  }
  if (table == "run") {
    auto& run = s.run;
    return {{"start", "d", &run.start},         {"days", "d", &run.days},
            {"every", "d", &run.every},         {"rtol", "-", &run.rtol},
            {"atol", "state units", &run.atol}, {"max_step", "d", &run.max_step},
            {"max_steps", "-", &run.max_steps}};
  }
  // An unknown table gives an empty list rather than an error; callers that must refuse it check
  // the table first.
  return {};
}

// The names a table takes that are not numbers.
std::vector<std::string_view> other_keys(std::string_view table) {
  if (table == "run") return {"model"};
  if (table == "influent") return {"file", "scale", "lab", "characterisation"};
  if (table == "initial_state") return {"ion_equilibrium"};
  return {};
}

// "; did you mean 'k_dis'?" for a near miss, else nothing: a typo in a
// name is the commonest fault in a hand-edited file.
std::string suggestion(std::string_view key, std::span<const std::string_view> names) {
  return text::did_you_mean(key, names);
}

std::string head(std::string_view table, std::string_view key, double value) {
  return fmt::format("[{}] {} = {}", table, key, number_text(value));
}

// Serves both value_by_name overloads: the result is a double& for a mutable scenario and a const
// double& for a const one.
template <typename S>
auto& find_value(S& s, std::string_view table, std::string_view name) {
  // Without this check a misspelt table would have no slots and be reported as an unknown name.
  // The factor table is let through separately because it is not one of kScenarioTables.
  if (!is_scenario_table(table) && table != kInfluentScale) {
    throw InputError(unknown_table_message(table));
  }
  for (const auto& slot : slots_in(s, table)) {
    if (slot.name == name) return *slot.value;
  }
  throw InputError(unknown_name_message(table, name));
}

}  // namespace

std::vector<NamedValue> named_values(Scenario& s, std::string_view table) {
  std::vector<NamedValue> named;
  for (const auto& slot : slots_in(s, table)) named.push_back({slot.name, slot.unit, slot.value});
  return named;
}

bool is_text_setting(std::string_view table, std::string_view key) {
  const std::vector<std::string_view> keys = other_keys(table);
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

bool is_scenario_table(std::string_view table) {
  return std::find(kScenarioTables.begin(), kScenarioTables.end(), table) != kScenarioTables.end();
}

std::string unknown_table_message(std::string_view table) {
  return fmt::format(
      "unknown table [{}]{}; the tables are [run], [volumes], [influent], [parameters], "
      "[initial_state] and [solvers]",
      table, suggestion(table, kScenarioTables));
}

std::string unknown_name_message(std::string_view table, std::string_view key) {
  std::vector<std::string_view> names = other_keys(table);
  // An empty scenario is enough here, since just the names of its slots are read and not the
  // values.
  const Scenario none{};
  for (const auto& slot : slots_in(none, table)) names.push_back(slot.name);
  // A name of another table is the likelier slip than a near name of this
  // one: V_liq under [parameters] is a volume, not a misspelt X_li.
  std::string elsewhere;
  // The first other table holding exactly this key wins, in kScenarioTables order, and its hint
  // replaces the near-miss suggestion. Only numeric names are searched, so a text setting such as
  // model gives no hint from here.
  for (const std::string_view other : kScenarioTables) {
    if (other == table || !elsewhere.empty()) continue;
    for (const auto& slot : slots_in(none, other)) {
      if (slot.name == key) {
        elsewhere = fmt::format("; {} is in [{}]: did you mean '{}.{}'?", key, other, other, key);
      }
    }
  }
  std::string message = fmt::format("[{}] unknown name {}{}", table, shown(key),
                                    elsewhere.empty() ? suggestion(key, names) : elsewhere);
  if (table == "run") {
    message += "; [run] takes model, start, days, every, rtol, atol, max_step and max_steps";
  }
  return message;
}

std::optional<std::string> non_finite_message(std::string_view table, std::string_view key,
                                              double value) {
  if (std::isfinite(value)) return std::nullopt;
  return fmt::format("{}: not a finite number", head(table, key, value));
}

// Zero, fractions, NaN and infinities are refused: 2.5 fails because its floor is 2, while the
// default 100000 passes.
bool is_step_count(double value) {
  constexpr double kLargest = 9007199254740992.0;  // 2^53: every whole number below is exact
  return std::isfinite(value) && value >= 1.0 && value <= kLargest && std::floor(value) == value;
}

double& value_by_name(Scenario& s, std::string_view table, std::string_view name) {
  return find_value(s, table, name);
}

double value_by_name(const Scenario& s, std::string_view table, std::string_view name) {
  return find_value(s, table, name);
}

void set_value_by_name(Scenario& s, std::string_view table, std::string_view name, double value) {
  double& slot = value_by_name(s, table, name);
  // The name is looked up before the number is judged, so an unknown name is reported even when
  // the value is also not finite. The assignment comes last, so a refused value leaves the
  // scenario as it was.
  if (const auto fault = non_finite_message(table, name, value)) throw InputError(*fault);
  slot = value;
}

std::string bad_model_message(std::string_view shown_value) {
  return fmt::format("[run] model = {}: must be \"ode\", \"dae-ph\" or \"dae-ph-h2\"", shown_value);
}

void set_model(Scenario& s, std::string_view name) {
  const std::optional<scenarios::Formulation> model = scenarios::model_from_name(name);
  // An unknown name throws before the assignment, so the previous model stays in place.
  if (!model) throw InputError(bad_model_message(shown(name)));
  s.run.model = *model;
}

// Checks in a fixed order, volumes, parameters, influent factors, then run settings, and stops at
// the first fault, so a scenario with several shows them one at a time. The table names in the
// result are views of constants and stay valid after the return.
std::optional<ScenarioFault> scenario_fault(const Scenario& s) {
  namespace p = model::param;
  namespace v = model::volume;
  const auto positive = [](std::string_view table, std::string_view key,
                           double value) -> std::optional<ScenarioFault> {
    // Written as the condition to pass, so NaN, which compares false with everything, counts as a
    // fault; at_least_zero does the same.
    if (value > 0.0) return std::nullopt;
    return ScenarioFault{
        table, {key}, fmt::format("{}: must be positive", head(table, key, value))};
  };
  const auto at_least_zero = [](std::string_view table, std::string_view key,
                                double value) -> std::optional<ScenarioFault> {
    if (value >= 0.0) return std::nullopt;
    return ScenarioFault{
        table, {key}, fmt::format("{}: must not be negative", head(table, key, value))};
  };

  for (const auto index : {v::V_liq, v::V_gas}) {
    if (auto f = positive("volumes", v::kSignals[index].name, s.volumes[index])) return f;
  }
  for (const auto index : {p::P_atm, p::R, p::T_base, p::T_op}) {
    if (auto f = positive("parameters", p::kSignals[index].name, s.parameters[index])) return f;
  }
  constexpr std::array<std::pair<p::Index, p::Index>, 3> kLimits{
      {{p::pH_UL_aa, p::pH_LL_aa}, {p::pH_UL_ac, p::pH_LL_ac}, {p::pH_UL_h2, p::pH_LL_h2}}};
  for (const auto& [upper, lower] : kLimits) {
    const double up = s.parameters[upper];
    const double low = s.parameters[lower];
    // Only exact equality is refused: limits of 5.5 and 5.5 fault, 5.5 and 4 pass. The fault
    // carries both keys, as changing either one would cure it.
    if (up != low) continue;
    const std::string_view upper_name = p::kSignals[upper].name;
    const std::string_view lower_name = p::kSignals[lower].name;
    return ScenarioFault{
        "parameters",
        {upper_name, lower_name},
        fmt::format("{} equals {} = {}: the pH inhibition needs an upper limit "
                    "distinct from the lower",
                    head("parameters", upper_name, up), lower_name, number_text(low))};
  }
  // A factor of 0 is accepted and removes that element from the influent; negative factors are
  // refused. The message names the table as [influent.scale].
  for (std::size_t i = 0; i < model::influent::kCount; ++i) {
    const std::string_view name = model::influent::kSignals[i].name;
    if (auto f = at_least_zero(kInfluentScale, name, s.influent_scale[i])) return f;
  }
  const scenarios::RunSettings& run = s.run;
  // Zero is allowed for start and days, and for rtol and max_step, where it asks for the default.
  // The output interval and atol have no such meaning for zero and must be positive.
  if (auto f = at_least_zero("run", "start", run.start)) return f;
  if (auto f = at_least_zero("run", "days", run.days)) return f;
  if (auto f = positive("run", "every", run.every)) return f;
  if (auto f = at_least_zero("run", "rtol", run.rtol)) return f;
  if (auto f = positive("run", "atol", run.atol)) return f;
  if (auto f = at_least_zero("run", "max_step", run.max_step)) return f;
  if (!is_step_count(run.max_steps)) {
    return ScenarioFault{
        "run",
        {"max_steps"},
        fmt::format("{}: must be a whole number >= 1", head("run", "max_steps", run.max_steps))};
  }
  return std::nullopt;
}

}  // namespace adm1::scenarios
