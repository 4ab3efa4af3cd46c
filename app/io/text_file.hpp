// Whole-file reads with messages a user can act on ("cannot read influent
// file 'x.csv': No such file or directory"), and how names and values from a
// file are shown in messages.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace adm1::io {

// Reads the whole file, which must be a regular file of at most `limit`
// bytes. `what` says what the file is for, e.g. "scenario file". Throws
// InputError if it is missing, unreadable, a directory, a device, a FIFO or
// a socket (opened without blocking, so a FIFO nobody writes cannot hang
// the read), or larger than the limit.
std::string read_text_file(const std::filesystem::path& file, std::string_view what,
                           std::size_t limit);

// Throws InputError if `text` has more than `limit` bytes, naming the limit.
void check_text_size(std::string_view text, std::string_view display_name, std::string_view what,
                     std::size_t limit);

// A path as shown in messages: as given, in single quotes.
std::string quoted(const std::filesystem::path& file);

// A text from a file as shown in messages: in single quotes, control bytes
// as \xNN, long texts cut short, so that whatever a file
// holds the message stays one readable line.
std::string shown(std::string_view text);

}  // namespace adm1::io
