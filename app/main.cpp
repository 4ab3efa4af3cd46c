// adm1: runs the anaerobic digester blocks in our own host.
#include <CLI/CLI.hpp>
#include <iostream>

#include "app/cli_errors.hpp"
#include "app/commands.hpp"
#include "app/io/commands.hpp"
#include "app/sweep/commands.hpp"

int main(int argc, char** argv) {
  CLI::App app{"adm1: an ADM1 anaerobic digester simulator built from S-function blocks"};
  app.name("adm1");
  // Without a subcommand, parse throws and control reaches the handler below.
  app.require_subcommand(1);
  app.set_version_flag("--version", "adm1 " ADM1_VERSION);
  adm1::app::add_run_command(app);
  adm1::app::add_steady_command(app);
  adm1::app::add_blocks_command(app);
  adm1::io::add_scenario_command(app);
  adm1::io::add_plot_command(app);
  adm1::sweep::add_sweep_command(app);
  adm1::sweep::add_sensitivity_command(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help and version requests also arrive here as ParseError. A status from explain_parse_error
    // becomes the exit code; otherwise CLI11 prints its own text and picks the code, 0 for those
    // two requests.
    if (const auto status = adm1::app::explain_parse_error(app, e, std::cerr)) return *status;
    return app.exit(e);
  }
  return 0;
}
