// The study commands of `adm1`: sweeps (grids, Monte Carlo) and local
// sensitivities, on all cores and, when built with MPI, across machines.
#pragma once

namespace CLI {
class App;
}

namespace adm1::commands {

void add_sweep_command(CLI::App& app);
void add_sensitivity_command(CLI::App& app);
void add_fit_command(CLI::App& app);

}  // namespace adm1::commands
