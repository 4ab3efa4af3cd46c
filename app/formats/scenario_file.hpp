// Scenario files (TOML): a modeller's overrides of the embedded default, every
// value by its name.
//
//   [parameters]     any parameter-vector name          k_dis = 0.5
//   [initial_state]  any state name                     S_IN = 0.13
//                    and ion_equilibrium = true: the six ion states and the
//                    acid-base solver's start values become the acid-base
//                    equilibrium of the state's totals (after the whole file
//                    is read, so at its temperature and totals)
//   [solvers]        start values of the algebraic      S_H_ion = 3.4e-8
//                    solvers: S_H_ion, S_hva, S_hbu, S_hpro, S_hac, S_hco3,
//                    S_nh3 (acid-base) and S_h2 (hydrogen)
//   [volumes]        V_liq, V_gas                       V_liq = 3400
//   [influent]       any influent name, and             Q_D = 170
//                    file = "PATH.csv" for a dynamic influent; a relative
//                    path is taken from the scenario file's directory (and
//                    stored as an absolute path)
//   [run]            model = "ode" | "dae-ph" | "dae-ph-h2", start, days, every,
//                    rtol, atol, max_step
//
// Whatever a file does not name keeps the base's value. Every fault gives one
// InputError naming the file, the line, the key and the value.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scenarios/flowsheet.hpp"
#include "scenarios/scenario.hpp"
#include "scenarios/scenario_origins.hpp"

namespace adm1::formats {

// The largest scenario file read. The full scenario written out is some
// 17 kB; the limit keeps the TOML parser's memory (a few dozen times the
// text) small.
inline constexpr std::size_t kMaxScenarioBytes = std::size_t{1} << 20;

// Reads `file` over `base`, which must be a regular file of at most
// kMaxScenarioBytes; `origins`, if given, receives where each value was set.
scenarios::Scenario read_scenario_file(const std::filesystem::path& file,
                                       const scenarios::Scenario& base,
                                       scenarios::ScenarioOrigins* origins = nullptr);

// The same for text in memory: `display_name` names the text in messages and
// `base_dir` anchors a relative influent file path.
scenarios::Scenario parse_scenario(std::string_view text, std::string_view display_name,
                                   const std::filesystem::path& base_dir,
                                   const scenarios::Scenario& base,
                                   scenarios::ScenarioOrigins* origins = nullptr);

// A scenario file that may describe several digesters:
//
//   [[digesters]]              one entry per digester, each over the scenario
//   name = "primary"           the rest of the file makes
//   model = "ode"              its formulation (else [run] model)
//   feed = "influent"          or "NAME" of another digester, or
//                              { from = "NAME", share = 0.5 }, or an array
//                              of these, which mix by flow
//   [digesters.volumes]        its own overrides of [volumes], [parameters],
//   [digesters.parameters]     [initial_state] and [solvers]
//
// A file without entries gives a flowsheet without stages: a plain scenario
// (see runnable()). Besides every fault of read_scenario_file, a fault of
// the flowsheet (scenarios::flowsheet_fault) is an InputError naming the file.
// read_scenario_file refuses [[digesters]], for the commands that run one.
scenarios::Flowsheet read_flowsheet_file(const std::filesystem::path& file,
                                         const scenarios::Scenario& base,
                                         scenarios::ScenarioOrigins* origins = nullptr);
scenarios::Flowsheet parse_flowsheet(std::string_view text, std::string_view display_name,
                                     const std::filesystem::path& base_dir,
                                     const scenarios::Scenario& base,
                                     scenarios::ScenarioOrigins* origins = nullptr);

// The whole scenario as a commented TOML file, one `name = value` per line
// with the meaning and unit beside it and every number in shortest round-trip
// form: reading the text back over any base gives `scenario` bit for bit
// (the influent file path is written as stored).
std::string format_scenario(const scenarios::Scenario& scenario);

}  // namespace adm1::formats
