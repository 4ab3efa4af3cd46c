// The subcommands of `adm1`, one file each. A command that fails ends the
// program through CLI::RuntimeError with its exit code, after printing its
// own message on standard error.
#pragma once

namespace CLI {
class App;
}

namespace adm1::commands {

void add_run_command(CLI::App& app);
void add_steady_command(CLI::App& app);
void add_blocks_command(CLI::App& app);
void add_influent_command(CLI::App& app);

}  // namespace adm1::commands
