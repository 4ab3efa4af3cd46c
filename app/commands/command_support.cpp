/*
 * Turns whatever a command body throws, and any signal that arrives meanwhile, into one message on
 * standard error and one exit status. guarded_command creates the Interruption and lends it to the
 * body, which can pass it to step_poll for a cheap stop test inside a stepping loop. The option
 * and file helpers report bad input by throwing CommandFailure, so they count on a handler such as
 * guarded_command further up. CommandFiles only collects paths until check compares them, so a
 * command registers all its files first and opens its outputs last.
 */
#include "app/commands/command_support.hpp"

#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <utility>

#include "app/core/formulation.hpp"
#include "host/plugin.hpp"
#include "text/input_error.hpp"

namespace adm1::commands {

using core::model_choices;

int guarded_command(std::string_view name, const std::function<int(Interruption&)>& body) {
  const std::string command = fmt::format("adm1 {}", name);
  // Declared outside the try so that `fail` can still ask about a signal once the body has thrown;
  // it is empty if its own constructor threw.
  std::optional<Interruption> interruption;
  // After a signal, what failed failed because of it: a write to a pipe
  // that lost its reader, a run that stopped.
  const auto fail = [&](std::string message, int status) {
    // A status equal to the signal's own means the thrower has already worded the interruption, so
    // it is not said twice. A plain kRunError after signal 2 becomes status 130 with the
    // interruption put first.
    if (interruption && interruption->requested() && status != interruption->exit_status()) {
      message = fmt::format("{}: {}", interruption->interrupted_text(), message);
      status = interruption->exit_status();
    }
    std::cerr << command << ": " << message << '\n';
    return status;
  };
  try {
    interruption.emplace(command);
    const int status = body(*interruption);
    // What the command printed is written while the signals are still held,
    // so that a closed pipe behind it is seen here.
    std::cout.flush();
    std::fflush(stdout);
    // Only a success is overridden; a nonzero status that the body returned stands even after a
    // signal.
    if (status == 0 && interruption->requested()) {
      std::cerr << command << ": " << interruption->interrupted_text()
                << " once its work was done; what it printed may be incomplete\n";
      return interruption->exit_status();
    }
    return status;
  } catch (const CommandFailure& f) {
    // CommandFailure does not derive from std::exception, so without this handler it would escape
    // the function.
    return fail(f.message, f.status);
  } catch (const text::InputError& e) {
    return fail(e.what(), kUsageError);
  } catch (const std::exception& e) {
    return fail(e.what(), kRunError);
  }
}

int guarded_command(std::string_view name, const std::function<int()>& body) {
  return guarded_command(name, [&body](Interruption&) { return body(); });
}

std::function<bool()> step_poll(Interruption& interruption) {
  // Every 32nd step is still well under a millisecond of simulation, and a
  // year's run takes over ten thousand steps.
  constexpr long kStepsBetweenPolls = 32;
  // The count is shared because std::function must be copyable and an atomic is not; copies of the
  // poll held by several threads advance one count.
  auto steps = std::make_shared<std::atomic<long>>(0);
  // Calls 1 to 31 return false without asking requested(), call 32 asks; once signal() is nonzero
  // every call asks. The reference means that the poll must not outlive the Interruption.
  return [&interruption, steps] {
    return interruption.signal() != 0
               ? interruption.requested()
               : ++*steps % kStepsBetweenPolls == 0 && interruption.requested();
  };
}

void CommandFiles::reads(std::string role, const std::filesystem::path& path) {
  if (!path.empty()) inputs_.push_back({std::move(role), path});
}

void CommandFiles::writes(std::string role, const std::filesystem::path& path) {
  if (!path.empty()) outputs_.push_back({std::move(role), path});
}

void CommandFiles::reads_scenario(const std::filesystem::path& scenario_file,
                                  const scenarios::Scenario& s) {
  reads("the scenario file", scenario_file);
  if (s.influent_file) reads("the influent file", *s.influent_file);
  for (const scenarios::LabSubstrate& lab : s.influent_lab) {
    reads("a lab file of the influent", lab.file);
  }
}

void CommandFiles::check() const {
  try {
    formats::check_distinct_outputs(outputs_, inputs_);
  } catch (const text::InputError& e) {
    throw CommandFailure{kUsageError, e.what()};
  }
}

void report_findings(std::string_view name, std::string_view done,
                     const std::vector<scenarios::Finding>& findings, bool strict) {
  for (const scenarios::Finding& f : findings) {
    std::cerr << "adm1 " << name << ": " << scenarios::finding_text(f) << '\n';
  }
  if (!scenarios::refuses_run(findings, strict)) return;
  // A refusal without a single finding of error severity is put down to --strict.
  const bool errors = std::any_of(
      findings.begin(), findings.end(),
      [](const scenarios::Finding& f) { return f.severity == scenarios::Severity::error; });
  throw CommandFailure{kUsageError,
                       fmt::format("nothing was {}: {}", done,
                                   errors ? "the scenario has values no digester can have"
                                          : "--strict makes the warnings errors")};
}

scenarios::Formulation model_option(const std::string& name) {
  const std::optional<scenarios::Formulation> model = scenarios::model_from_name(name);
  if (!model) {
    throw CommandFailure{
        kUsageError, fmt::format("--model: unknown model '{}'; choose {}", name, model_choices())};
  }
  return *model;
}

std::filesystem::path plugin_dir_or_default(const std::string& dir) {
  return dir.empty() ? host::default_plugin_dir() : std::filesystem::path(dir);
}

void add_plugin_dir_option(CLI::App& cmd, std::string& dir) {
  // CLI11 keeps a reference to `dir` and fills it during parsing, so the string must live until
  // then.
  cmd.add_option("--plugin-dir", dir,
                 "Directory of the block plug-ins (default: next to the executable)");
}

}  // namespace adm1::commands
