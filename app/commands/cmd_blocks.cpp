// `adm1 blocks`: what each plug-in in the plug-in directory declares.
#include <CLI/CLI.hpp>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "app/commands/command_support.hpp"
#include "app/commands/commands.hpp"
#include "app/core/block_listing.hpp"
#include "app/core/flowsheet_diagram.hpp"
#include "app/formats/diagram_file.hpp"
#include "app/formats/scenario_file.hpp"

namespace adm1::commands {

using core::BlockListing;
using core::format_block_listing;
using core::list_blocks;

namespace {

// Prints the listing even when some plug-ins failed: the declarations go to stdout, the failures
// to stderr, and one failure is enough for status 1. It catches its own exceptions because the
// callback calls it without guarded_command.
int blocks_command(const std::string& plugin_dir) {
  const std::filesystem::path dir = plugin_dir_or_default(plugin_dir);
  try {
    const BlockListing listing = list_blocks(dir);
    // Both lists must be empty: a directory whose plug-ins all failed has to reach the failure
    // messages below.
    if (listing.blocks.empty() && listing.failures.empty()) {
      std::cerr << "adm1 blocks: no plug-ins (lib<name>.so) in '" << dir.string() << "'\n";
      return 1;
    }
    std::cout << format_block_listing(listing);
    for (const std::string& failure : listing.failures) {
      std::cerr << "adm1 blocks: " << failure << '\n';
    }
    return listing.failures.empty() ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << "adm1 blocks: " << e.what() << '\n';
    return 1;
  }
}

// The diagram file `adm1 run --diagram` would read for the scenario's own
// diagram: a start for a block author's own.
int diagram_command(const std::string& scenario_file) {
  // The default scenario is the result when no file is given, and the base the file is read over
  // otherwise.
  scenarios::Flowsheet f{.plant = scenarios::default_scenario(), .stages = {}};
  if (!scenario_file.empty()) {
    f = formats::read_flowsheet_file(scenario_file, scenarios::default_scenario());
  }
  std::cout << formats::format_diagram(core::flowsheet_diagram(scenarios::runnable(std::move(f))));
  return 0;
}

}  // namespace

// The option values live in shared pointers because CLI11 fills them during parsing, after this
// function has returned; the callback's copies keep them alive until then.
void add_blocks_command(CLI::App& app) {
  CLI::App* cmd = app.add_subcommand("blocks", "List the block plug-ins and what each declares");
  auto plugin_dir = std::make_shared<std::string>();
  auto diagram = std::make_shared<bool>(false);
  auto scenario = std::make_shared<std::string>();
  add_plugin_dir_option(*cmd, *plugin_dir);
  cmd->add_flag("--diagram", *diagram,
                "Print the diagram the scenario makes, as a file for `adm1 run --diagram`");
  cmd->add_option("--scenario", *scenario,
                  "Scenario file (TOML) whose diagram --diagram prints (default: the embedded one)");
  cmd->callback([plugin_dir, diagram, scenario] {
    // The plug-in listing takes no scenario, so --scenario alone is refused with status 2 instead
    // of being silently ignored.
    if (!*diagram && !scenario->empty()) {
      std::cerr << "adm1 blocks: --scenario names the scenario whose diagram --diagram prints\n";
      throw CLI::RuntimeError(2);
    }
    const int status = *diagram ? guarded_command("blocks", [&] { return diagram_command(*scenario); })
                                : blocks_command(*plugin_dir);
    // The exception carries the exit status out of CLI11's parse; on status 0 the callback simply
    // returns.
    if (status != 0) throw CLI::RuntimeError(status);
  });
}

}  // namespace adm1::commands
