#include "app/core/ready_run.hpp"

#include <utility>

#include "app/core/influent_source.hpp"
#include "app/formats/influent_csv.hpp"

namespace adm1::core {

ReadyRun ready_run(scenarios::Scenario s, RunSetup setup) {
  std::optional<scenarios::InfluentTable>& table = setup.influent;
  if (!table) table = dynamic_influent(s);
  if (setup.findings) {
    setup.findings(scenarios::check_scenario(s, setup.origins, table ? &*table : nullptr));
  }
  host::Source influent = table ? table_influent_source(std::move(*table), s.influent)
                                : constant_influent_source(s.influent);
  return ReadyRun(std::move(s), std::move(influent), setup.plugin_dir, setup.plugins);
}

}  // namespace adm1::core
