// A check of scenario text before toml++ parses it. toml++ 3.3 reaches
// undefined behaviour (an "unreachable" branch in its Unicode whitespace
// table) for many non-ASCII characters where it expects whitespace or a key,
// e.g. "k_dis = 0.5 µ". TOML allows non-ASCII only inside strings and
// comments, so such text is refused here, with a clear message, before the
// parser can see it.
#pragma once

#include <string_view>

namespace adm1::formats {

// Throws InputError "NAME:LINE:COLUMN: TOML syntax error: ..." for a
// non-ASCII character where toml++ would look it up in its whitespace table:
// outside strings and comments (a quote inside a bare value such as a number
// opens no string), and right after a backslash in a multi-line basic string.
// A byte-order mark at the very start is allowed.
void check_toml_characters(std::string_view text, std::string_view display_name);

}  // namespace adm1::formats
