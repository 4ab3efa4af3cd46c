#include "app/commands/cli_errors.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <ostream>

namespace adm1::commands {
namespace {

// Optimal string alignment distance: edits of single letters and swaps of
// neighbours, the slips of typing.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

std::vector<std::string> command_names(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
    names.push_back(sub->get_name());
  }
  return names;
}

std::vector<std::string> option_names(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::Option* option : app.get_options()) {
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    for (const std::string& name : option->get_snames()) names.push_back("-" + name);
  }
  return names;
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// The subcommand the parser was in, or the app itself.
const CLI::App& parsed_level(const CLI::App& app) {
  for (const CLI::App* sub : app.get_subcommands()) return *sub;
  return app;
}

std::string command_path(const CLI::App& app, const CLI::App& level) {
  return &level == &app ? app.get_name() : app.get_name() + " " + level.get_name();
}

std::string suggestion(std::string_view word, const std::vector<std::string>& names) {
  const auto near = nearest_name(word, names);
  return near ? "; did you mean '" + *near + "'?" : "";
}

}  // namespace

std::optional<std::string> nearest_name(std::string_view word,
                                        const std::vector<std::string>& candidates) {
  std::optional<std::string> best;
  std::size_t best_distance = 0;
  for (const std::string& candidate : candidates) {
    const std::size_t distance = edit_distance(word, candidate);
    const std::size_t longer = std::max(word.size(), candidate.size());
    const bool starts = !word.empty() && candidate.starts_with(word);
    if (!starts && (distance > std::max<std::size_t>(1, longer / 3))) continue;
    if (!best || distance < best_distance) {
      best = candidate;
      best_distance = distance;
    }
  }
  return best;
}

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
      const std::string option = arg.substr(0, arg.find('='));
      err << name << ": unknown option '" << option << "'"
          << suggestion(option, option_names(level)) << "\n"
          << "'" << name << " --help' lists the options\n";
      return kCommandLineError;
    }
    if (&level == &app) {
      err << name << ": unknown command '" << arg << "'" << suggestion(arg, command_names(app))
          << "\ncommands: " << joined(command_names(app)) << "\n";
      return kCommandLineError;
    }
  }
  if (required && &level == &app && rest.empty()) {
    err << name << ": give a command: " << joined(command_names(app)) << "\n"
        << "'" << name << " COMMAND --help' tells what each takes\n";
    return kCommandLineError;
  }
  return std::nullopt;
}

}  // namespace adm1::commands
