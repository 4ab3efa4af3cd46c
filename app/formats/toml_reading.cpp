/*
 * Scans text for characters toml++ must not meet, then parses it, and reports failures of either
 * step, like values rejected later through throw_at, as InputError with a position in front.
 */
#include "app/formats/toml_reading.hpp"

#include <fmt/format.h>

#include "app/formats/text_file.hpp"
#include "app/formats/toml_guard.hpp"
#include "text/input_error.hpp"
#include "text/number_text.hpp"
#include "text/shown.hpp"

namespace adm1::formats {

using text::InputError;
using text::number_text;
using text::shown;

toml::table parse_toml(std::string_view text, std::string_view display_name) {
  // Must run before the parser sees the text; its InputError already carries a position, so it
  // stays outside the try.
  check_toml_characters(text, display_name);
  try {
    return toml::parse(text, display_name);
  } catch (const toml::parse_error& e) {
    const auto& where = e.source().begin;
    throw InputError(fmt::format("{}:{}:{}: TOML syntax error: {}", display_name, where.line,
                                 where.column, e.description()));
  }
}

std::string toml_value_text(const toml::node& node) {
  if (const auto* s = node.as_string()) return shown(s->get());
  if (const auto* i = node.as_integer()) return std::to_string(i->get());
  if (const auto* f = node.as_floating_point()) return number_text(f->get());
  if (const auto* b = node.as_boolean()) return b->get() ? "true" : "false";
  if (node.is_table()) return "a table";
  if (node.is_array()) return "an array";
  // Only TOML's date, time and date-time values get past the tests above.
  return "a date or time";
}

void throw_at(std::string_view display_name, const toml::node& node, const std::string& what) {
  throw InputError(fmt::format("{}:{}: {}", display_name, node.source().begin.line, what));
}

std::filesystem::path directory_of(const std::filesystem::path& file) {
  std::error_code error;
  // With /work as the current directory, "runs/a.toml" gives "/work/runs". The error_code overload
  // reports failure without throwing, and the fallback is then the parent as written, which may be
  // relative or empty.
  std::filesystem::path dir = std::filesystem::absolute(file, error).parent_path();
  if (error) dir = file.parent_path();
  return dir;
}

}  // namespace adm1::formats
