/*
 * Resolves the paths a study file names against a base directory, and restores the written order
 * of a table's entries from the source position stored with each node.
 */
#include "app/studies/study_file.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "app/formats/toml_reading.hpp"

namespace adm1::studies {

std::filesystem::path named_file(std::string_view display_name, const toml::node& node,
                                 std::string_view key, std::string_view what,
                                 const std::filesystem::path& base_dir) {
  const auto* text = node.as_string();
  if (text == nullptr || text->get().empty() || text->get().find('\0') != std::string::npos) {
    formats::throw_at(
        display_name, node,
        fmt::format("{} = {}: must be the path of {}", key, formats::toml_value_text(node), what));
  }
  const std::filesystem::path file(text->get());
  return file.is_absolute() ? file : base_dir / file;
}

std::vector<std::pair<std::string_view, const toml::node*>> in_file_order(
    const toml::table& table) {
  // The views and node pointers refer into `table`, so the result is valid only as long as the
  // table lives.
  std::vector<std::pair<std::string_view, const toml::node*>> entries;
  for (const auto& [key, node] : table) entries.emplace_back(key.str(), &node);
  // Line first, then column: entries of an inline table share a line and differ only by column.
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    const auto& pa = a.second->source().begin;
    const auto& pb = b.second->source().begin;
    return pa.line != pb.line ? pa.line < pb.line : pa.column < pb.column;
  });
  return entries;
}

}  // namespace adm1::studies
