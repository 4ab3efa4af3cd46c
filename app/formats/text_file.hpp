// Whole-file reads with messages a user can act on ("cannot read influent
// file 'x.csv': No such file or directory").
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace adm1::formats {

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

}  // namespace adm1::formats
