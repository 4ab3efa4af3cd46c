// What the command's TOML readers (scenario files, sweep files) share: the
// parse with the same messages, a value as a message shows it, a message at
// a value's line, and the directory relative paths in a file start from.
#pragma once

#include <toml++/toml.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace adm1::formats {

// Parses `text`, read from `display_name`. Throws InputError
// "NAME:LINE:COLUMN: TOML syntax error: ..." for text that is not TOML, or
// holds characters toml++ cannot be trusted with (check_toml_characters).
[[nodiscard]] toml::table parse_toml(std::string_view text, std::string_view display_name);

// A value as a message shows it: a string quoted, a number in shortest
// form, "a table", "an array" or "a date or time".
[[nodiscard]] std::string toml_value_text(const toml::node& node);

// Throws InputError "NAME:LINE: WHAT" at the line where `node` starts.
[[noreturn]] void throw_at(std::string_view display_name, const toml::node& node,
                           const std::string& what);

// The directory that paths inside `file` are relative to, made absolute so
// that they still hold when a scenario is written out and read elsewhere.
[[nodiscard]] std::filesystem::path directory_of(const std::filesystem::path& file);

}  // namespace adm1::formats
