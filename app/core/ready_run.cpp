#include "app/core/ready_run.hpp"

#include <utility>

#include "app/core/influent_source.hpp"
#include "app/formats/influent_csv.hpp"
#include "scenarios/ion_equilibrium.hpp"

namespace adm1::core {

ReadyRun ready_run(scenarios::Scenario s, RunSetup setup) {
  // A temperature set in code (Python, a study's factor) as in a file.
  scenarios::follow_temperature(s);
  std::optional<scenarios::InfluentTable>& table = setup.influent;
  if (!table) table = dynamic_influent(s);
  if (setup.findings) {
    setup.findings(scenarios::check_scenario(s, setup.origins, table ? &*table : nullptr));
  }
  host::Source influent = scenario_influent_source(s, std::move(table));
  return ReadyRun(std::move(s), std::move(influent), setup.plugin_dir, setup.plugins);
}

}  // namespace adm1::core
