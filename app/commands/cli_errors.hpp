// Messages for command lines the parser refuses: an unknown command or
// option gets the nearest known name and the list to choose from.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/nearest_name.hpp"

namespace CLI {
class App;
class ParseError;
}  // namespace CLI

namespace adm1::commands {

inline constexpr int kCommandLineError = 2;

using text::nearest_name;

// Explains `error` on `err` when it is an unknown command or option of
// `app` (or of the subcommand being parsed), and returns the exit status;
// empty for any other error, which CLI11 reports itself.
std::optional<int> explain_parse_error(const CLI::App& app, const CLI::ParseError& error,
                                       std::ostream& err);

}  // namespace adm1::commands
