// The influent of a scenario as a signal source of the engine's diagram.
#pragma once

#include <array>
#include <optional>

#include "app/formats/influent_csv.hpp"
#include "host/diagram.hpp"
#include "model/layout.hpp"
#include "scenarios/scenario.hpp"

namespace adm1::core {

using InfluentVector = std::array<double, model::influent::kCount>;

// Label of the source in wires and messages.
inline constexpr const char* kInfluentSource = "influent";

// A constant influent: no breakpoints. Every element is multiplied by its
// factor in `scale` (a scenario's influent_scale).
host::Source constant_influent_source(const InfluentVector& constant, const InfluentVector& scale);

// A dynamic influent: the table interpolated over `constant`; every row time
// is a breakpoint, so the integrator never steps over a change of slope, and
// a step (two rows at one time) is a jump the integrator restarts at. The
// factors of `scale` apply to the table's columns as to the constant values.
host::Source table_influent_source(scenarios::InfluentTable table, const InfluentVector& constant,
                                   const InfluentVector& scale);

// The scenario's influent from `table` (its file, read already) or, without
// one, its constant influent; its factors applied either way.
host::Source scenario_influent_source(const scenarios::Scenario& s,
                                      std::optional<scenarios::InfluentTable> table);

// The scenario's dynamic influent, if it has one: its table in memory
// (characterised lab analyses) or its file, read now.
std::optional<scenarios::InfluentTable> dynamic_influent(const scenarios::Scenario& scenario);

// The scenario's influent: its file if it names one (read now, so that every
// fault shows before the run starts), else its constant influent.
host::Source influent_source(const scenarios::Scenario& scenario);

}  // namespace adm1::core
