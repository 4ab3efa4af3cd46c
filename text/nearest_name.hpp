// The name a typing slip was meant to be: for "did you mean" in messages
// about unknown commands, options, tables and keys.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace adm1::text {

// Optimal string alignment distance: letters inserted, removed, replaced or
// swapped with a neighbour, one edit each.
[[nodiscard]] std::size_t edit_distance(std::string_view a, std::string_view b);

// The candidate closest to `word` (the first of equally close ones), if it is
// close enough to be a slip: at most a third of the longer name's letters
// away, at least one edit, or `word` is the start of it. Empty otherwise.
[[nodiscard]] std::optional<std::string> nearest_name(std::string_view word,
                                                      std::span<const std::string_view> candidates);
[[nodiscard]] std::optional<std::string> nearest_name(std::string_view word,
                                                      std::span<const std::string> candidates);

// "; did you mean 'NAME'?" for the nearest name, or nothing.
[[nodiscard]] std::string did_you_mean(std::string_view word,
                                       std::span<const std::string_view> candidates);
[[nodiscard]] std::string did_you_mean(std::string_view word,
                                       std::span<const std::string> candidates);

}  // namespace adm1::text
