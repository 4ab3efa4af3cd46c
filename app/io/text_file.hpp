// Whole-file reads with messages a user can act on ("cannot read influent
// file 'x.csv': No such file or directory"), and how names and values from a
// file are shown in messages.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace adm1::io {

// Reads the whole file. `what` says what the file is for, e.g. "scenario
// file". Throws InputError if it is missing, a directory or unreadable.
std::string read_text_file(const std::filesystem::path& file, std::string_view what);

// A path as shown in messages: as given, in single quotes.
std::string quoted(const std::filesystem::path& file);

// A text from a file as shown in messages: in single quotes, control bytes
// as \xNN, long texts cut short, so that whatever a file
// holds the message stays one readable line.
std::string shown(std::string_view text);

}  // namespace adm1::io
