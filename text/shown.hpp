// How names, paths and values from outside are shown in messages: quoted, so
// that whatever a file or a command line holds the message stays one line.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace adm1::text {

// A path as shown in messages: as given, in single quotes.
std::string quoted(const std::filesystem::path& file);

// A text from a file as shown in messages: in single quotes, control bytes
// and bytes that are not UTF-8 as \xNN, long texts cut short, so that
// whatever a file holds the message stays one readable line.
std::string shown(std::string_view text);

// The same, cut shorter: a glimpse of a file that is not what it should be,
// enough to recognise it and too little to repeat what it holds.
std::string excerpt(std::string_view text);

}  // namespace adm1::text
