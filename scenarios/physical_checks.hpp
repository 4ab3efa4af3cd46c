// Physical checks of a scenario before it runs: values no digester can have
// (errors) and sets that are possible but suspect (warnings), each naming the
// file and line, or the table and key, and the value. Every front end (the
// command, the Python module, the sweep driver) calls the same function and
// decides itself what to print and whether to stop.
//
// Errors: negative flows, volumes, concentrations (below -kConcentrationSlack,
// so that a state saved from a run's rounding noise still loads), rate
// constants, yields, half-saturation and inhibition constants, contents and
// fractions outside [0, 1]; concentrations above what any matter holds
// (kMostCOD, kMostMoles) or not a number; P_atm outside kLowestPressure to
// kHighestPressure; an upper pH limit below its lower one; T_op or T_base
// outside 273.15 to 373.15 K; and what scenario_fault refuses.
// Warnings: a start state off its charge balance; fraction sets that do not sum to 1;
// disintegration or hydrolysis that creates or destroys carbon or nitrogen (the model balances them
// with S_IC and S_IN); an influent temperature other than the digester's; a unit in the influent's
// units row that is not the element's; a run reaching beyond the influent table, whose end rows are
// then held.
#pragma once

#include <string>
#include <vector>

#include "app/formats/influent_csv.hpp"
#include "app/formats/scenario_file.hpp"
#include "scenarios/scenario.hpp"

namespace adm1::scenarios {

// A concentration this far below zero (in its own unit) is still rounding.
inline constexpr double kConcentrationSlack = 1e-6;
// No liquid, solid or gas holds more: water itself is 1000 kg/m3 and 55
// kmole/m3, and the densest organic matter under 2000 kg COD/m3. A start
// state or influent above these is a typing slip or a unit mistake, and a
// solver or integrator would only report nonsense from it.
inline constexpr double kMostCOD = 1e4;    // kg COD/m3
inline constexpr double kMostMoles = 1e3;  // kmole/m3
// The head space is open to the air: from the highest mountains to a deep
// mine, and then some.
inline constexpr double kLowestPressure = 0.05;  // bar
inline constexpr double kHighestPressure = 20;   // bar
// A set of fractions is taken to sum to 1 within this.
inline constexpr double kFractionSlack = 1e-6;
// Disintegration and hydrolysis may create or take up this share of their
// substrate's carbon or nitrogen before a warning (the standard set's lipid
// hydrolysis releases 0.8 % of its carbon).
inline constexpr double kElementSlack = 0.01;

// A note tells what a user should know but has not done wrong (a kinetic set
// that does not follow the temperature): printed, never a reason to refuse.
enum class Severity { note, warning, error };

// The operating temperature the standard kinetic set is for, and how far
// T_op may be from it before a note says the set does not follow.
inline constexpr double kKineticSetTemperature = 308.15;  // K, 35 °C
inline constexpr double kKineticSetSlack = 0.5;           // K

struct Finding {
  Severity severity;
  // "s.toml:12", "in.csv:5", "in.csv", "scenario" for a value no file set,
  // or empty for the scenario as a whole (a start state off its charge balance)
  std::string where;
  std::string message;  // "[parameters] k_m_ac = -8 1/d: a rate constant cannot be negative"
};

// Checks `s`. `origins` (from read_scenario_file) points the findings into the
// scenario file; `influent` is the scenario's influent table, if it has one.
[[nodiscard]] std::vector<Finding> check_scenario(const scenarios::Scenario& s,
                                                  const ScenarioOrigins* origins = nullptr,
                                                  const InfluentTable* influent = nullptr);

// "error: s.toml:12: [parameters] ...", "warning: ..." or "note: ...".
[[nodiscard]] std::string finding_text(const Finding& finding);

// True if any finding is an error, or any warning when `strict`; notes never.
[[nodiscard]] bool refuses_run(const std::vector<Finding>& findings, bool strict);

}  // namespace adm1::scenarios
