// Whole-file reads with messages a user can act on ("cannot read influent
// file 'x.csv': No such file or directory").
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace adm1::io {

// Reads the whole file. `what` says what the file is for, e.g. "scenario
// file". Throws InputError if it is missing, a directory or unreadable.
std::string read_text_file(const std::filesystem::path& file, std::string_view what);

// How a path is shown in messages: as given, in single quotes.
std::string quoted(const std::filesystem::path& file);

}  // namespace adm1::io
