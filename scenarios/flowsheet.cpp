/*
 * Builds, checks and orders a network of digesters whose feeds name their source by text: the
 * influent or another stage. Names are resolved to stage indices by a linear search on each use,
 * and the influent resolves to no index, which ends a chain of feeds. The fault check comes before
 * ordering, because the order is complete only when no stage feeds itself through others.
 */
#include "scenarios/flowsheet.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <iterator>

#include "text/number_text.hpp"

namespace adm1::scenarios {
namespace {

// Shares handed out are sums of a modeller's decimals (0.3 + 0.7): a little
// above 1 is rounding, not a second stream.
constexpr double kShareRounding = 1e-12;

std::string in_stage(const Stage& s) { return fmt::format("[[digesters]] '{}'", s.name); }

// Whether `target` feeds `from` through any chain of feeds.
bool reaches(const Flowsheet& f, std::size_t from, std::size_t target,
             std::vector<bool>& seen) {
  // Walks upstream depth first. The caller passes `seen` with one false entry per stage; the marks
  // end the walk when it meets a cycle that does not contain `target`.
  for (const Feed& feed : f.stages[from].feeds) {
    const auto k = stage_index(f, feed.from);
    if (!k) continue;
    // Tested before `seen`, so that the walk can start at the target itself: with a fed by b and b
    // fed by a, the walk from a goes to b, finds a and returns true.
    if (*k == target) return true;
    if (seen[*k]) continue;
    seen[*k] = true;
    if (reaches(f, *k, target, seen)) return true;
  }
  return false;
}

}  // namespace

Flowsheet single_stage(const Scenario& s) {
  // The scenario is copied into both the plant and the stage, and the feed keeps its default share
  // of 1.
  return Flowsheet{.plant = s,
                   .stages = {Stage{.name = "digester",
                                    .scenario = s,
                                    .feeds = {Feed{.from = std::string(kInfluentFeed)}}}}};
}

Flowsheet runnable(Flowsheet f) {
  if (f.stages.empty()) return single_stage(f.plant);
  return f;
}

bool is_stage_name(std::string_view name) {
  if (name.empty() || name == kInfluentFeed || name == kPlantPrefix) return false;
  // The cast is needed because std::isalnum is undefined for negative char values, which bytes
  // outside ASCII can be.
  const auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  return !std::isdigit(static_cast<unsigned char>(name.front())) &&
         std::all_of(name.begin(), name.end(), word);
}

std::optional<std::size_t> stage_index(const Flowsheet& f, std::string_view name) {
  for (std::size_t i = 0; i < f.stages.size(); ++i) {
    // The first match wins, which the duplicate check in flowsheet_fault relies on.
    if (f.stages[i].name == name) return i;
  }
  return std::nullopt;
}

double share_leaving(const Flowsheet& f, std::string_view from) {
  double taken = 0.0;
  for (const Stage& s : f.stages) {
    for (const Feed& feed : s.feeds) {
      if (feed.from == from) taken += feed.share;
    }
  }
  // The fault check lets shares add up to slightly more than 1, so the clamp keeps the rest from
  // turning negative. Shares of 0.3 and 0.5 leave 0.2; a stream nobody takes leaves 1.
  return std::max(0.0, 1.0 - taken);
}

// Reports only the first fault found. Names and single feeds are checked before the sums and the
// recycle search, which look streams up by those names.
std::optional<std::string> flowsheet_fault(const Flowsheet& f) {
  if (f.stages.empty()) return "a flowsheet needs at least one [[digesters]] entry";
  for (std::size_t i = 0; i < f.stages.size(); ++i) {
    const Stage& s = f.stages[i];
    if (!is_stage_name(s.name)) {
      return fmt::format(
          "[[digesters]] name = '{}': a digester's name must be a plain identifier (letters, "
          "digits and _, not starting with a digit) other than 'influent' and 'plant'",
          s.name);
    }
    // With names a, b, a the third stage has index 2 but the search returns 0, so the repeat is
    // the one reported.
    if (stage_index(f, s.name) != i) return fmt::format("{}: the name is used twice", in_stage(s));
    if (s.feeds.empty()) {
      return fmt::format("{}: needs a feed (feed = \"influent\" or a digester)", in_stage(s));
    }
    for (const Feed& feed : s.feeds) {
      if (feed.from == s.name) {
        return fmt::format("{}: feeds itself, a recycle this host refuses", in_stage(s));
      }
      if (feed.from != kInfluentFeed && !stage_index(f, feed.from)) {
        std::string names;
        for (const Stage& other : f.stages) {
          fmt::format_to(std::back_inserter(names), ", '{}'", other.name);
        }
        return fmt::format("{}: feed from '{}': no such digester; the feeds are 'influent'{}",
                           in_stage(s), feed.from, names);
      }
      // Written as a negated range so that NaN, which fails both comparisons, is refused too.
      if (!(feed.share > 0.0 && feed.share <= 1.0)) {
        return fmt::format("{}: feed from '{}' share = {}: must be above 0 and at most 1",
                           in_stage(s), feed.from, text::number_text(feed.share));
      }
    }
  }
  std::vector<std::string> sources{std::string(kInfluentFeed)};
  for (const Stage& s : f.stages) sources.push_back(s.name);
  for (const std::string& from : sources) {
    double taken = 0.0;
    for (const Stage& s : f.stages) {
      for (const Feed& feed : s.feeds) {
        // Two feeds of one stage from the same stream both count. Shares of 0.6 and 0.5 give 1.1
        // and are refused.
        if (feed.from == from) taken += feed.share;
      }
    }
    if (taken > 1.0 + kShareRounding) {
      return fmt::format(
          "the digesters take shares of '{}' that add up to {}, more than its whole "
          "flow",
          from, text::number_text(taken));
    }
  }
  for (std::size_t i = 0; i < f.stages.size(); ++i) {
    // Each start needs fresh marks, since those of an earlier walk would cut this one short.
    std::vector<bool> seen(f.stages.size(), false);
    if (reaches(f, i, i, seen)) {
      return fmt::format(
          "{}: is fed, through other digesters, by its own effluent; a recycle closes an "
          "algebraic loop through the digesters' direct feedthrough, which this host refuses",
          in_stage(f.stages[i]));
    }
  }
  return std::nullopt;
}

// Sweeps over the stages until all are placed. If stage 0 is fed by stage 1 and stage 1 by the
// influent, the first sweep places 1 and the second places 0, giving {1, 0}.
std::vector<std::size_t> feed_order(const Flowsheet& f) {
  std::vector<std::size_t> order;
  std::vector<bool> placed(f.stages.size(), false);
  while (order.size() < f.stages.size()) {
    const std::size_t before = order.size();
    for (std::size_t i = 0; i < f.stages.size(); ++i) {
      if (placed[i]) continue;
      const bool ready = std::all_of(f.stages[i].feeds.begin(), f.stages[i].feeds.end(),
                                     [&](const Feed& feed) {
                                       const auto k = stage_index(f, feed.from);
                                       // A source without an index, such as the influent, needs no
                                       // placing and never holds a stage back.
                                       return !k || placed[*k];
                                     });
      if (ready) {
        placed[i] = true;
        order.push_back(i);
      }
    }
    // A sweep that places nothing would repeat forever; the order returned then lacks the stages
    // still waiting.
    if (order.size() == before) break;  // a cycle, which flowsheet_fault names
  }
  return order;
}

}  // namespace adm1::scenarios
