// `adm1 influent`: a feed's lab analyses characterised into an influent file
// that `adm1 run` reads, with the balances that show nothing was created or
// lost on the way. Several lab files are several substrates, mixed by flow.
#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/command_support.hpp"
#include "app/commands/commands.hpp"
#include "app/core/lab_report.hpp"
#include "app/formats/characterisation_file.hpp"
#include "app/formats/file_identity.hpp"
#include "app/formats/influent_csv.hpp"
#include "app/formats/lab_csv.hpp"
#include "app/formats/replacement_file.hpp"
#include "app/formats/scenario_file.hpp"
#include "text/shown.hpp"

namespace adm1::commands {
namespace {

struct InfluentOptions {
  // The order given on the command line matters: names, settings and substrates are matched to
  // these files by index.
  std::vector<std::string> lab_files;
  std::string settings_file;
  std::string scenario_file;
  std::string output;
  bool json = false;
};

// Refuses an --output that is also one of the inputs; it runs before anything is read or opened
// for writing.
void check_files(const InfluentOptions& o) {
  CommandFiles files;
  for (const std::string& lab : o.lab_files) files.reads("a lab file", lab);
  files.reads("the settings file", o.settings_file);
  files.reads("the scenario file", o.scenario_file);
  files.writes("--output", o.output);
  files.check();
}

// Characterises the lab files in one pass: names and settings first, then the output target, the
// characterisation, its balance check, and last the file and the report. Failures leave as
// exceptions, so a normal return is 0.
int influent(const InfluentOptions& o) {
  check_files(o);
  // The model's nitrogen and carbon contents and acid-base constants are the
  // scenario's: a characterisation for another parameter set gives another
  // influent.
  scenarios::Scenario s = scenarios::default_scenario();
  // The file is read over the defaults. Of the resulting scenario, the characterisation below uses
  // just the parameters.
  if (!o.scenario_file.empty()) s = formats::read_scenario_file(o.scenario_file, s);
  std::vector<std::string> names;
  for (const std::string& file : o.lab_files) {
    const std::string name = formats::substrate_name(file);
    // The name is the key that ties a settings table to its substrate, so two files sharing a
    // name, even from different directories, would leave it unclear whose table is meant.
    if (std::find(names.begin(), names.end(), name) != names.end()) {
      throw CommandFailure{kUsageError,
                           fmt::format("two lab files are named {}; a substrate is known by its "
                                       "file's name, which must differ",
                                       text::shown(name))};
    }
    names.push_back(name);
  }
  // Without a settings file each substrate keeps default settings. With one, the reader is given
  // the names in order, and the loop below relies on getting one entry per name in that same
  // order.
  std::vector<scenarios::CharacterisationSettings> settings(names.size());
  if (!o.settings_file.empty()) {
    settings = formats::read_characterisation_file(o.settings_file, {}, names);
  }
  std::vector<scenarios::LabSubstrate> substrates;
  for (std::size_t i = 0; i < names.size(); ++i) {
    substrates.push_back({o.lab_files[i], settings[i]});
  }
  // Opened before the work, so that an output that cannot be written shows
  // at once; nothing replaces it unless the characterisation succeeds.
  std::optional<formats::ReplacementFile> file;
  if (!o.output.empty()) file.emplace(o.output, "influent");
  const scenarios::LabInfluent lab = formats::read_lab_influent(substrates, s.parameters);
  // Checked before the write, so an influent whose balances do not close never replaces an
  // existing file. The balances go to stderr to show which one is off, and stdout stays empty, so
  // a --json reader gets no document for a failed run.
  if (!core::lab_balances_close(lab)) {
    std::cerr << core::lab_text(lab);
    throw CommandFailure{kRunError,
                         "a balance of the characterisation does not close; no "
                         "influent written"};
  }
  if (file) {
    // The target is replaced at commit; until then an earlier file of that name stays as it was.
    file->write(formats::format_influent_csv(lab.table));
    file->commit();
  }
  if (o.json) {
    nlohmann::ordered_json report = core::lab_json(lab);
    // The JSON has an "output" key in both cases, null when no file was asked for. Both branches
    // are wrapped because the conditional needs a common type.
    report["output"] =
        o.output.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(o.output);
    std::cout << report.dump(2) << '\n';
  } else {
    std::cout << core::lab_text(lab);
    // Printed after the commit, so the line appears only once the file is in place.
    if (!o.output.empty()) std::cout << "influent written to " << o.output << '\n';
  }
  return 0;
}

}  // namespace

void add_influent_command(CLI::App& app) {
  CLI::App* cmd = app.add_subcommand(
      "influent",
      "Characterise a feed's lab analyses into an influent file, with its COD, nitrogen and "
      "charge balances; several lab files are substrates mixed by flow");
  // Shared ownership keeps the options alive for the callback, which runs during parsing, after
  // this function has returned.
  auto o = std::make_shared<InfluentOptions>();
  // Being required, it guarantees at least one lab file, so the substrate list is not empty.
  cmd->add_option("LAB", o->lab_files,
                  "Lab file (CSV) of one substrate: time, Q_D, COD, COD_filtered, VFA or the "
                  "single acids, TKN, NH4_N, alkalinity, pH, and optionally TS, VS, lipids, "
                  "proteins, BMP, T_D, with units")
      ->required();
  cmd->add_option("--settings", o->settings_file,
                  "Characterisation settings (TOML); a table named after a substrate holds its "
                  "own (docs/influent-characterisation.md)");
  cmd->add_option("--scenario", o->scenario_file,
                  "Scenario file (TOML) whose parameters (nitrogen and carbon contents, "
                  "acid-base constants) the characterisation uses");
  cmd->add_option("--output", o->output,
                  "Influent file to write (CSV: time and the influent's names, with units)");
  cmd->add_flag("--json", o->json, "Print the balances and the influent as JSON");
  cmd->callback([o] {
    const int status = guarded_command("influent", [&o] { return influent(*o); });
    // Passes a failing status out through CLI11 as an exception; success returns normally.
    if (status != 0) throw CLI::RuntimeError(status);
  });
}

}  // namespace adm1::commands
