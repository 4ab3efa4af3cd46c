/*
 * Turns CLI11's errors for leftover words and missing required items into messages that suggest a
 * near name or list the commands. It first picks a level, either the first parsed subcommand or
 * the app itself, then looks through that level's leftover words. The first word it can explain
 * decides the message and the exit status. When none fits, nothing is written and the caller gets
 * an empty result.
 */
#include "app/commands/cli_errors.hpp"

#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iterator>
#include <ostream>

#include "text/nearest_name.hpp"

namespace adm1::commands {
namespace {

std::vector<std::string> command_names(const CLI::App& app) {
  std::vector<std::string> names;
  // Without a filter CLI11 returns just the subcommands parsed on this command line; one that
  // accepts everything gives all the declared ones.
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
    names.push_back(sub->get_name());
  }
  return names;
}

std::vector<std::string> option_names(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::Option* option : app.get_options()) {
    // CLI11 keeps names without their dashes; they are put back to compare with the word as typed.
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    for (const std::string& name : option->get_snames()) names.push_back("-" + name);
  }
  return names;
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) {
    fmt::format_to(std::back_inserter(text), "{}{}", text.empty() ? "" : ", ", name);
  }
  return text;
}

// The subcommand the parser was in, or the app itself.
const CLI::App& parsed_level(const CLI::App& app) {
  for (const CLI::App* sub : app.get_subcommands()) return *sub;
  return app;
}

std::string command_path(const CLI::App& app, const CLI::App& level) {
  return &level == &app ? app.get_name() : fmt::format("{} {}", app.get_name(), level.get_name());
}

std::string suggestion(std::string_view word, const std::vector<std::string>& names) {
  return text::did_you_mean(word, names);
}

}  // namespace

std::optional<int> explain_parse_error(const CLI::App& app, const CLI::ParseError& error,
                                       std::ostream& err) {
  const bool extras = dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr;
  const bool required = dynamic_cast<const CLI::RequiredError*>(&error) != nullptr;
  if (!extras && !required) return std::nullopt;
  const CLI::App& level = parsed_level(app);
  const std::vector<std::string> rest = level.remaining();
  const std::string name = command_path(app, level);
  for (const std::string& arg : rest) {
    if (arg.size() > 1 && arg.front() == '-') {
      // Cuts off a joined value, so '--dayz=5' is looked up as '--dayz'; without '=' the word
      // stays whole.
      const std::string option = arg.substr(0, arg.find('='));
      err << name << ": unknown option '" << option << "'"
          << suggestion(option, option_names(level)) << "\n"
          << "'" << name << " --help' lists the options\n";
      return kCommandLineError;
    }
    // Inside a subcommand a plain leftover word is passed over, and the loop goes on looking for
    // an option.
    if (&level == &app) {
      err << name << ": unknown command '" << arg << "'" << suggestion(arg, command_names(app))
          << "\ncommands: " << joined(command_names(app)) << "\n";
      return kCommandLineError;
    }
  }
  // A required item missing inside a subcommand does not match here, so CLI11 reports it.
  if (required && &level == &app && rest.empty()) {
    err << name << ": give a command: " << joined(command_names(app)) << "\n"
        << "'" << name << " COMMAND --help' tells what each takes\n";
    return kCommandLineError;
  }
  return std::nullopt;
}

}  // namespace adm1::commands
