// A scenario's values by the names its file gives them, table by table: what
// the scenario reader and every front end that sets values by name share, so
// that a name or a value is refused with one message wherever it comes from.
//
// The messages are those of the scenario reader without the file and line
// ("[parameters] unknown name 'k_diss'; did you mean 'k_dis'?"); the reader
// puts its "FILE:LINE: " in front.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scenarios/scenario.hpp"

namespace adm1::scenarios {

// The tables of a scenario file, in the order `adm1 scenario` writes them.
inline constexpr std::array<std::string_view, 6> kScenarioTables{
    "run", "volumes", "influent", "parameters", "initial_state", "solvers"};

// The factors on the influent elements, [influent] scale = { NAME = factor }
// in a file: a table of its own for named_values and value_by_name.
inline constexpr std::string_view kInfluentScale = "influent.scale";

// One number of a table, its unit and the double it addresses.
struct NamedValue {
  std::string_view name;
  std::string_view unit;
  double* value;
};

// The numbers of `table` in `s`, in layout order. [run] gives start, days,
// every, rtol, atol and max_step (its model is a name, see set_model); [influent]
// its 33 elements (its file is a path), kInfluentScale their factors. An
// unknown table gives none.
[[nodiscard]] std::vector<NamedValue> named_values(scenarios::Scenario& s, std::string_view table);

// The keys of a table that are not numbers: [run] model, [influent] file and
// scale, and [initial_state] ion_equilibrium.
[[nodiscard]] bool is_text_setting(std::string_view table, std::string_view key);

// True for one of kScenarioTables.
[[nodiscard]] bool is_scenario_table(std::string_view table);

// "unknown table [runn]; did you mean 'run'?; the tables are ...".
[[nodiscard]] std::string unknown_table_message(std::string_view table);

// "[TABLE] unknown name 'KEY'" with the nearest name if one is close, and
// for [run] the names it takes.
[[nodiscard]] std::string unknown_name_message(std::string_view table, std::string_view key);

// "[TABLE] KEY = VALUE: not a finite number" when `value` is NaN or
// infinite, else nothing.
[[nodiscard]] std::optional<std::string> non_finite_message(std::string_view table,
                                                            std::string_view key, double value);

// Whether a step limit (a count kept as a double) is a whole number >= 1
// that a long holds exactly.
[[nodiscard]] bool is_step_count(double value);

// The number `name` of `table`. Throws InputError with the messages above
// for an unknown table or name.
[[nodiscard]] double& value_by_name(scenarios::Scenario& s, std::string_view table,
                                    std::string_view name);
[[nodiscard]] double value_by_name(const scenarios::Scenario& s, std::string_view table,
                                   std::string_view name);

// Sets one number; throws InputError for an unknown table or name and for a
// value that is not finite. Checks that look at the whole scenario are
// scenario_fault's.
void set_value_by_name(scenarios::Scenario& s, std::string_view table, std::string_view name,
                       double value);

// "[run] model = 'x': must be "ode", "dae-ph" or "dae-ph-h2"", where
// `shown_value` is the value as the message shows it.
[[nodiscard]] std::string bad_model_message(std::string_view shown_value);

// Sets [run] model from its name; throws InputError for an unknown one.
void set_model(scenarios::Scenario& s, std::string_view name);

// A value that would turn the run into NaNs or makes no sense as a setting,
// with the keys it was set under (an equal pair of pH limits has two).
struct ScenarioFault {
  std::string_view table;
  std::vector<std::string_view> keys;
  std::string message;  // "[volumes] V_liq = -1: must be positive"
};

// The first such value of a scenario whose values are each finite:
// non-positive volumes, pressure, gas constant or temperatures, equal upper
// and lower pH limits, run settings out of range.
[[nodiscard]] std::optional<ScenarioFault> scenario_fault(const scenarios::Scenario& s);

}  // namespace adm1::scenarios
