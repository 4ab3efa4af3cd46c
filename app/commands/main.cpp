// adm1: runs the anaerobic digester blocks in our own host.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "app/commands/cli_errors.hpp"
#include "app/commands/commands.hpp"
#include "app/commands/scenario_plot_commands.hpp"
#include "app/commands/study_commands.hpp"

namespace {

// What a command printed must have arrived: a full disk or a broken file
// behind standard output is a failure, not a success. Closing reports the
// errors of writes the system had delayed.
int finish_standard_output(int status) {
  const auto failure = [] { return errno != 0 ? errno : EIO; };
  int error = 0;
  errno = 0;
  std::cout.flush();
  if (!std::cout) error = failure();
  errno = 0;
  if ((std::fflush(stdout) != 0 || std::ferror(stdout) != 0) && error == 0) error = failure();
  errno = 0;
  if (std::fclose(stdout) != 0 && error == 0) error = failure();
  if (error == 0) return status;
  std::cerr << "adm1: cannot write standard output: " << std::strerror(error) << '\n';
  return status != 0 ? status : 1;
}

// What every command's exit status means, in every --help.
constexpr const char* kExitStatuses =
    "Exit status: 0 done; 2 bad input (an option, a file or a value; nothing was run); 1 a run "
    "that failed (what it recorded up to then is kept); 128+N stopped by signal N.";

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"adm1: an ADM1 anaerobic digester simulator built from S-function blocks"};
  app.name("adm1");
  app.require_subcommand(1);
  app.set_version_flag("--version", "adm1 " ADM1_VERSION);
  adm1::commands::add_run_command(app);
  adm1::commands::add_steady_command(app);
  adm1::commands::add_blocks_command(app);
  adm1::formats::add_scenario_command(app);
  adm1::formats::add_plot_command(app);
  adm1::commands::add_sweep_command(app);
  adm1::commands::add_sensitivity_command(app);
  adm1::commands::add_fit_command(app);
  adm1::commands::add_influent_command(app);
  app.footer(kExitStatuses);
  for (CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
    command->footer(kExitStatuses);
  }
  int status = 0;
  try {
    app.parse(argc, argv);
  } catch (const CLI::RuntimeError& e) {
    status = e.get_exit_code();  // a command's own status
  } catch (const CLI::ParseError& e) {
    const auto explained = adm1::commands::explain_parse_error(app, e, std::cerr);
    // CLI11 prints the message (or the help); any refused command line is
    // bad input, whatever CLI11's own code for its kind.
    const int code = explained ? *explained : app.exit(e);
    status = code == 0 ? 0 : adm1::commands::kCommandLineError;
  }
  return finish_standard_output(status);
}
