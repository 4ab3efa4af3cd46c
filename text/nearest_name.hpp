// The known name a mistyped one was meant to be, for "did you mean" in
// messages about commands, options, columns and keys.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace adm1::text {

// The candidate closest to `word` by edit distance (letters inserted,
// removed, replaced or swapped), if it is close enough to be a typing slip:
// at most a third of the longer name, at least one edit, or `word` is the
// start of it. Empty otherwise.
std::optional<std::string> nearest_name(std::string_view word,
                                        const std::vector<std::string>& candidates);

}  // namespace adm1::text
