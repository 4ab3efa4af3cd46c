// Fit files (TOML): what to estimate from which measurements.
//
//   scenario = "base.toml"        optional; relative to the fit file. Its
//                                 influent, run settings and start state
//   start = "scenario"            or "steady": the steady state under the
//                                 influent at the data's first time
//   starts = 8                    local searches (default 1): the starts
//   seed = 0                      below, then points spread over the bounds
//   [data]
//   file = "measured.csv"         relative to the fit file
//   start_date = "2024-03-01"     day 0, for a time column of dates
//   sigma = { pH = 0.02, q_gas_norm = "2%" }   per series: absolute, in its
//                                 unit, or relative to each measured value
//   [data.columns]                headers read as model names; "" leaves
//   "Biogas [Nm3/d]" = "q_biogas_dry_normal"   a column out
//   [parameters]                  scenario numbers by name; another table's
//   k_dis = { start = 0.5, min = 0.05, max = 5 }       as volumes.V_liq
//   volumes.V_liq = { start = 3400, min = 2000, max = 5000, log = false }
//
// A parameter with positive bounds is estimated in its logarithm unless it
// says log = false. Every fault gives one InputError naming the file, the
// line, the key and the value.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "app/studies/fit_study.hpp"

namespace adm1::studies {

// A number to estimate, checked as the file's entries are: a number of
// [parameters] or [volumes] of `base` by name, both bounds, min < max, the
// start (the scenario's value when not given) between them, log only with
// min > 0 (by default whenever min > 0). Throws text::InputError with the
// message a fit file's entry gets, without its file and line.
[[nodiscard]] FitParameter fit_parameter(const scenarios::Scenario& base, std::string_view table,
                                         std::string_view name, std::optional<double> start,
                                         std::optional<double> min, std::optional<double> max,
                                         std::optional<bool> log);

[[nodiscard]] FitStudy read_fit_file(const std::filesystem::path& file);

// The same for text in memory: `display_name` names it in messages and
// `base_dir` anchors relative paths.
[[nodiscard]] FitStudy parse_fit(std::string_view text, std::string_view display_name,
                                 const std::filesystem::path& base_dir);

}  // namespace adm1::studies
