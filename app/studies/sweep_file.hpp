// Sweep files (TOML): what varies over a base scenario, and what to record.
//
//   scenario = "base.toml"        optional; relative to the sweep file
//   [sampling]                    only with distributions:
//   method = "random"             or "latin-hypercube"
//   samples = 100                 draws
//   seed = 1                      a whole number >= 0 (default 0)
//   [parameters]                  and [influent], [initial_state], [volumes],
//   k_dis = [0.3, 0.5]            [solvers], [run], by the scenario's names:
//   k_m_ac = { from = 4.0, to = 12.0, steps = 5 }          a list, a range
//   k_hyd_ch = { distribution = "uniform", min = 5.0, max = 15.0 }
//   K_S_ac = { distribution = "log-uniform", min = 0.05, max = 0.3 }
//   k_m_pro = { distribution = "normal", mean = 13, sd = 2, min = 8, max = 18 }
//   Y_su = 0.1                    a plain number: fixed for every run
//   [run]  model = "dae-ph"       the formulation (fixed), and days, every, ...
//   [record]                      effluent names and plant figures
//   end = ["q_gas_norm", "pH"]    at the end of each run
//   min = ["pH"]                  and min, max, mean over its output samples
//   days_unhealthy = ["overload"] the days a health condition held over each run
// Over a flowsheet, [record] names STAGE.NAME or plant.NAME (a total), and
// days_unhealthy STAGE.CONDITION or plant.CONDITION (the days on which any
// digester held it).
//
// A range's steps counts its points, both ends included; scale = "log" spaces
// them evenly in the logarithm. Lists and ranges form a grid (the first
// varies slowest); the draws of the distributions run within each grid point.
// Every fault gives one InputError naming the file, the line, the key and the
// value.
#pragma once

#include <filesystem>
#include <string_view>

#include "app/studies/sweep_study.hpp"

namespace adm1::studies {

[[nodiscard]] SweepStudy read_sweep_file(const std::filesystem::path& file);

// The same for text in memory: `display_name` names it in messages and
// `base_dir` anchors a relative scenario path.
[[nodiscard]] SweepStudy parse_sweep(std::string_view text, std::string_view display_name,
                                     const std::filesystem::path& base_dir);

}  // namespace adm1::studies
