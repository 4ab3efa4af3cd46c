// The acid-base equilibrium of a start state: the hydrogen ions and the six
// ion states that its totals (acids, inorganic carbon and nitrogen, cations,
// anions) hold at the scenario's temperature, found with the acid-base
// solver's own charge balance and Newton iteration.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "model/layout.hpp"
#include "scenarios/scenario.hpp"

namespace adm1::scenarios {

// S_H_ion (kmole/m3) and S_hva .. S_nh3 in the acid-base solver's layout.
using AcidBaseValues = std::array<double, model::acid_base::kCount>;

// The equilibrium of the totals of `s.initial_state` under `s.parameters`;
// for totals without one (cations no acid balances, a temperature far from
// liquid water), the acid-base solver's last iterate, as a run would have.
[[nodiscard]] AcidBaseValues ion_equilibrium(const Scenario& s);

// Sets the six ion states of the start state and the acid-base solver's start
// values to that equilibrium.
void set_ion_equilibrium(Scenario& s);

// A scenario whose temperature (or acid-base constants) differ from the
// default's but whose start state keeps the default's ion states and solver
// start values, and whose influent temperature is the default's: those
// follow the new temperature, the ions to the equilibrium of the totals and
// T_D to T_op, since the user gave none of them; the ions only with `ions`
// (a file's ion_equilibrium = false keeps them). Anything the user set stays
// as it is. Returns whether it changed anything.
bool follow_temperature(Scenario& s, bool ions = true);

// The pH the run shows at its start: the ODE digester's closed-form pH of its
// ion states, or for the DAE formulations the acid-base solver's start value.
[[nodiscard]] double start_pH(const Scenario& s);

// The pH of the totals' equilibrium.
[[nodiscard]] double equilibrium_pH(const Scenario& s);

// A start pH further than this from the equilibrium pH draws a warning: the
// acid-base rates (or the solver's first update) pull it there within hours,
// and the first samples then show a jump that is not the digester's.
inline constexpr double kStartPhTolerance = 0.01;

// "the start state's ion states are off the charge balance of its totals: pH
// 11.08 at the start, 7.54 at the acid-base equilibrium; ion_equilibrium =
// true in [initial_state] starts from the equilibrium", or nothing when the
// start pH is within kStartPhTolerance of the equilibrium pH. For totals
// without an equilibrium, a warning that says so and names the charge
// balance left.
[[nodiscard]] std::optional<std::string> start_state_warning(const Scenario& s);

}  // namespace adm1::scenarios
