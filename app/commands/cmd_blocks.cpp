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

namespace adm1::commands {

using core::BlockListing;
using core::format_block_listing;
using core::list_blocks;

namespace {

int blocks_command(const std::string& plugin_dir) {
  const std::filesystem::path dir = plugin_dir_or_default(plugin_dir);
  try {
    const BlockListing listing = list_blocks(dir);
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

}  // namespace

void add_blocks_command(CLI::App& app) {
  CLI::App* cmd = app.add_subcommand("blocks", "List the block plug-ins and what each declares");
  auto plugin_dir = std::make_shared<std::string>();
  add_plugin_dir_option(*cmd, *plugin_dir);
  cmd->callback([plugin_dir] {
    const int status = blocks_command(*plugin_dir);
    if (status != 0) throw CLI::RuntimeError(status);
  });
}

}  // namespace adm1::commands
