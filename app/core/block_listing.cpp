/*
 * Finds the plug-ins of a directory by file name, loads each one and reads its declared sizes and
 * timing, then lays the findings out as text. A plug-in that throws while being declared becomes a
 * failure entry and the others are still listed. Both lists are sorted, as directory order is
 * unspecified.
 */
#include "app/core/block_listing.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "host/block_instance.hpp"
#include "host/plugin.hpp"
#include "text/number_text.hpp"

namespace adm1::core {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPrefix = "lib";
constexpr std::string_view kSuffix = ".so";

// The block name a plug-in file carries, empty if the file is not one.
std::string block_name_of(const fs::path& file) {
  const std::string filename = file.filename().string();
  // The length test demands at least one character between prefix and suffix: "lib.so" has 6 and
  // is refused, "libx.so" has 7 and gives "x". It also keeps the subtraction below from wrapping
  // around.
  if (filename.size() <= kPrefix.size() + kSuffix.size() || !filename.starts_with(kPrefix) ||
      !filename.ends_with(kSuffix)) {
    return {};
  }
  std::string name =
      filename.substr(kPrefix.size(), filename.size() - kPrefix.size() - kSuffix.size());
  return host::is_valid_block_name(name) ? name : std::string{};
}

// Loads the plug-in and builds a block from it, so foreign code runs here. Whatever is thrown on
// the way reaches the caller, which records it against the file.
BlockDeclaration declare(const fs::path& dir, const std::string& name) {
  auto plugin = std::make_shared<const host::Plugin>(dir, name);
  BlockDeclaration d;
  d.name = name;
  d.level = plugin->table().level;
  // Sizes come from the block's own sizes callback, which needs parameters of
  // the counts it requires; zeros are enough to declare.
  std::vector<mxArray> params;
  // Parameters are appended in the order of the table, so position k in the declaration and in the
  // zero-filled arguments means the same parameter.
  for (const block_interface::ParamRequirement& r : plugin->table().params) {
    d.params.push_back({std::string(r.what), r.min_elements});
    params.emplace_back(std::vector<double>(r.min_elements, 0.0));
  }
  const host::BlockInstance block(plugin, std::move(params));
  const SimSizes& s = block.sizes();
  d.cont_states = s.num_cont_states;
  d.disc_states = s.num_disc_states;
  d.input_width = s.input_width;
  d.output_width = s.output_width;
  d.direct_feedthrough = block.direct_feedthrough();
  d.sample_period = block.sample_period();
  d.sample_offset = block.sample_offset();
  d.jacobian_nz_max = s.jacobian_nz_max;
  return d;
}

std::string sample_time_text(const BlockDeclaration& d) {
  // Exact comparison is intended, as 0 and -1 are markers rather than measured values. An
  // inherited period hides the offset.
  if (d.sample_period == 0.0 && d.sample_offset == 0.0) return "continuous";
  if (d.sample_period == -1.0) return "inherited";
  return fmt::format("period {} d, offset {} d", text::significant_text(d.sample_period),
                     text::significant_text(d.sample_offset));
}

}  // namespace

BlockListing list_blocks(const fs::path& dir) {
  std::error_code error;
  // With the error_code overload, a path that is missing or cannot be examined also gives false
  // and ends in this message instead of a filesystem exception.
  if (!fs::is_directory(dir, error)) {
    throw std::runtime_error(
        fmt::format("plug-in directory '{}' is not a directory", dir.string()));
  }
  // Only opening the directory reports through `error`; the loop below advances with the throwing
  // increment, whose filesystem_error is still a std::runtime_error.
  fs::directory_iterator it(dir, error);
  if (error) {
    throw std::runtime_error(
        fmt::format("cannot read plug-in directory '{}': {}", dir.string(), error.message()));
  }
  BlockListing listing;
  for (const fs::directory_entry& entry : it) {
    // Follows symbolic links, so a link to a plug-in counts. An entry whose type cannot be read is
    // skipped without a failure entry.
    if (!entry.is_regular_file(error)) continue;
    const std::string name = block_name_of(entry.path());
    if (name.empty()) continue;
    try {
      listing.blocks.push_back(declare(dir, name));
    } catch (const std::exception& e) {
      listing.failures.push_back(fmt::format("{}: {}", entry.path().filename().string(), e.what()));
    }
  }
  std::sort(listing.blocks.begin(), listing.blocks.end(),
            [](const BlockDeclaration& a, const BlockDeclaration& b) { return a.name < b.name; });
  std::sort(listing.failures.begin(), listing.failures.end());
  return listing;
}

// Formats the blocks only; listing.failures is left for the caller to show.
std::string format_block_listing(const BlockListing& listing) {
  // One layout for the heading and the rows, so that the columns line up.
  constexpr std::string_view kRow =
      "{:<20} {:>5} {:>6} {:>10} {:>8} {:>6} {:>7} {:>11} {:>8}  {}\n";
  std::string text;
  const auto out = std::back_inserter(text);
  fmt::format_to(out, kRow, "block", "level", "params", "continuous", "discrete", "input", "output",
                 "feedthrough", "jacobian", "sample time");
  for (const BlockDeclaration& d : listing.blocks) {
    // A count of 0 means that no Jacobian is offered, so it prints as "-" rather than as a number.
    const std::string jacobian = d.jacobian_nz_max > 0 ? std::to_string(d.jacobian_nz_max) : "-";
    fmt::format_to(out, kRow, d.name, d.level, d.params.size(), d.cont_states, d.disc_states,
                   d.input_width, d.output_width, d.direct_feedthrough ? "yes" : "no", jacobian,
                   sample_time_text(d));
  }
  if (!listing.blocks.empty()) text += "\nblock parameters (least element counts):\n";
  for (const BlockDeclaration& d : listing.blocks) {
    fmt::format_to(out, "  {}:", d.name);
    // Parameters are numbered from 0, each with its least element count in brackets, as in " 0
    // parameter vector (5)". A block without parameters still gets its line, ending at the colon.
    for (std::size_t k = 0; k < d.params.size(); ++k) {
      fmt::format_to(out, "{}{} {} ({})", k == 0 ? " " : ", ", k, d.params[k].what,
                     d.params[k].min_elements);
    }
    text += '\n';
  }
  return text;
}

}  // namespace adm1::core
