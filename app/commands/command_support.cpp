#include "app/commands/command_support.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <exception>
#include <iostream>
#include <optional>

#include "app/core/formulation.hpp"
#include "host/plugin.hpp"
#include "text/input_error.hpp"

namespace adm1::commands {

using core::model_choices;

int guarded_command(std::string_view name, const std::function<int()>& body) {
  const auto fail = [name](const char* message, int status) {
    std::cerr << "adm1 " << name << ": " << message << '\n';
    return status;
  };
  try {
    return body();
  } catch (const CommandFailure& f) {
    return fail(f.message.c_str(), f.status);
  } catch (const text::InputError& e) {
    return fail(e.what(), kUsageError);
  } catch (const std::exception& e) {
    return fail(e.what(), kRunError);
  }
}

void report_findings(std::string_view name, std::string_view done,
                     const std::vector<scenarios::Finding>& findings, bool strict) {
  for (const scenarios::Finding& f : findings) {
    std::cerr << "adm1 " << name << ": " << scenarios::finding_text(f) << '\n';
  }
  if (!scenarios::refuses_run(findings, strict)) return;
  const bool errors = std::any_of(
      findings.begin(), findings.end(),
      [](const scenarios::Finding& f) { return f.severity == scenarios::Severity::error; });
  throw CommandFailure{kUsageError, "nothing was " + std::string(done) + ": " +
                                        (errors ? "the scenario has values no digester can have"
                                                : "--strict makes the warnings errors")};
}

scenarios::Formulation model_option(const std::string& name) {
  const std::optional<scenarios::Formulation> model = scenarios::model_from_name(name);
  if (!model) {
    throw CommandFailure{kUsageError,
                         "--model: unknown model '" + name + "'; choose " + model_choices()};
  }
  return *model;
}

std::filesystem::path plugin_dir_or_default(const std::string& dir) {
  return dir.empty() ? host::default_plugin_dir() : std::filesystem::path(dir);
}

void add_plugin_dir_option(CLI::App& cmd, std::string& dir) {
  cmd.add_option("--plugin-dir", dir,
                 "Directory of the block plug-ins (default: next to the executable)");
}

}  // namespace adm1::commands
