#include "app/formats/toml_guard.hpp"

#include <fmt/format.h>

#include <string>

#include "app/formats/text_file.hpp"
#include "text/input_error.hpp"
#include "text/shown.hpp"

namespace adm1::formats {

using text::InputError;
using text::shown;

namespace {

constexpr std::string_view kByteOrderMark = "\xef\xbb\xbf";

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; }
bool ascii(char c) { return static_cast<unsigned char>(c) < 0x80; }
bool white(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

constexpr std::string_view kOutside =
    "outside a string or comment; names and numbers are plain ASCII";

[[noreturn]] void refuse(std::string_view text, std::size_t at, std::string_view name,
                         std::string_view why = kOutside) {
  const std::string_view before = text.substr(0, at);
  const std::size_t line_start = before.rfind('\n') + 1;  // npos + 1 == 0
  std::size_t line = 1;
  for (const char c : before) line += c == '\n' ? 1 : 0;
  std::size_t column = 1;
  for (std::size_t i = line_start; i < at; ++i) column += continuation(text[i]) ? 0 : 1;
  std::size_t end = at + 1;
  while (end < text.size() && continuation(text[end]) && end - at < 4) ++end;
  throw InputError(fmt::format("{}:{}:{}: TOML syntax error: {} {}", name, line, column,
                               shown(text.substr(at, end - at)), why));
}

// The TOML lexer's view of where strings and comments end: enough to know
// what lies outside them. Escapes only matter in basic strings; a
// multi-line string may end in up to two extra quotes of its own. In a
// multi-line basic string toml++ looks up the character after a backslash,
// and after a line-ending backslash the first one past the white space, in
// its whitespace table, which holds for ASCII only.
std::size_t skip_string(std::string_view text, std::size_t i, std::string_view name) {
  const char quote = text[i];
  const bool basic = quote == '"';
  const std::string_view triple = basic ? R"(""")" : "'''";
  if (text.substr(i, 3) == triple) {
    i += 3;
    while (i < text.size()) {
      if (basic && text[i] == '\\') {
        std::size_t next = i + 1;
        while (next < text.size() && white(text[next])) ++next;
        if (next < text.size() && !ascii(text[next])) {
          refuse(text, next, name,
                 "after a backslash in a multi-line string, where only ASCII may follow (past "
                 "any white space)");
        }
        i += 2;
      } else if (text.substr(i, 3) == triple) {
        i += 3;
        for (int extra = 0; extra < 2 && i < text.size() && text[i] == quote; ++extra) ++i;
        return i;
      } else {
        ++i;
      }
    }
    return i;
  }
  ++i;
  while (i < text.size() && text[i] != '\n') {
    if (basic && text[i] == '\\') {
      i += 2;
    } else if (text[i] == quote) {
      return i + 1;
    } else {
      ++i;
    }
  }
  return i;
}

}  // namespace

// Where a value is read, toml++ takes a bare value (a number, a date, a
// boolean) to run to the next whitespace, ']', '}', ',' or '#', and looks at
// every character on the way, quotes included: in "days = 1'..." it meets
// whatever follows the quote. So in a value a quote opens a string only where
// the value starts, and a bare value is checked to its end. Keys are read
// otherwise: a dotted key may go on with a quoted, non-ASCII part.
void check_toml_characters(std::string_view text, std::string_view display_name) {
  const auto ends_bare_value = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ']' || c == '}' || c == ',' ||
           c == '#';
  };
  std::string open;  // the arrays ('[') and inline tables ('{') a value holds
  bool value = false;
  std::size_t i =
      text.substr(0, kByteOrderMark.size()) == kByteOrderMark ? kByteOrderMark.size() : 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '#') {
      const std::size_t newline = text.find('\n', i);
      i = newline == std::string_view::npos ? text.size() : newline;
      continue;
    }
    if (c == '"' || c == '\'') {
      i = skip_string(text, i, display_name);
      continue;
    }
    if (!ascii(c)) refuse(text, i, display_name);
    if (c == '\n' && open.empty()) {
      value = false;
    } else if (c == '=') {
      value = true;
    } else if ((c == '[' || c == '{') && value) {
      open.push_back(c);
      value = c == '[';
    } else if ((c == ']' && !open.empty() && open.back() == '[') ||
               (c == '}' && !open.empty() && open.back() == '{')) {
      open.pop_back();
      value = true;
    } else if (c == ',' && !open.empty()) {
      value = open.back() == '[';
    } else if (value && !ends_bare_value(c)) {
      std::size_t end = i;
      for (; end < text.size() && !ends_bare_value(text[end]); ++end) {
        if (!ascii(text[end])) refuse(text, end, display_name);
      }
      i = end;
      continue;
    }
    ++i;
  }
}

}  // namespace adm1::formats
