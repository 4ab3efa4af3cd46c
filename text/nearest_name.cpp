/*
 * Scores a word against candidate names and words a hint from the best match. Both public overload
 * pairs funnel into one template, so strings and views follow the same rule. The hint functions
 * pass its optional result on, and no match becomes an empty string that callers can append as it
 * is.
 */
#include "text/nearest_name.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace adm1::text {

std::size_t edit_distance(std::string_view a, std::string_view b) {
  // d[i][j] is the distance between the first i bytes of a and the first j of b.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // For "modle" and "model" the last cell takes d[3][3] + 1 = 1 here, where replacements alone
      // give 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

namespace {

template <class Name>
std::optional<std::string> nearest(std::string_view word, std::span<const Name> candidates) {
  std::optional<std::string> best;
  std::size_t best_distance = 0;
  for (const Name& name : candidates) {
    const std::string_view candidate(name);
    const std::size_t distance = edit_distance(word, candidate);
    const std::size_t longer = std::max(word.size(), candidate.size());
    // An empty word starts every name, so without the check it would match them all.
    const bool starts = !word.empty() && candidate.starts_with(word);
    // Integer division: five letters allow one edit, six allow two.
    if (!starts && distance > std::max<std::size_t>(1, longer / 3)) continue;
    if (!best || distance < best_distance) {
      best = std::string(candidate);
      best_distance = distance;
    }
  }
  return best;
}

std::string suggestion(const std::optional<std::string>& name) {
  return name ? fmt::format("; did you mean '{}'?", *name) : std::string();
}

}  // namespace

std::optional<std::string> nearest_name(std::string_view word,
                                        std::span<const std::string_view> candidates) {
  return nearest(word, candidates);
}

std::optional<std::string> nearest_name(std::string_view word,
                                        std::span<const std::string> candidates) {
  return nearest(word, candidates);
}

std::string did_you_mean(std::string_view word, std::span<const std::string_view> candidates) {
  return suggestion(nearest_name(word, candidates));
}

std::string did_you_mean(std::string_view word, std::span<const std::string> candidates) {
  return suggestion(nearest_name(word, candidates));
}

}  // namespace adm1::text
