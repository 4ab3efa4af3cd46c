// Numbers as text: the shortest form that reads back as the very same
// double, for every number the program writes to be read again; and a given
// number of significant digits, for messages and summaries read at a glance.
#pragma once

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

namespace adm1::text {

inline std::string number_text(double value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return {buffer, result.ptr};
}

// As number_text, but a whole number keeps a ".0" so that TOML reads it as a
// float, the type it was: 3400 -> "3400.0".
inline std::string float_text(double value) {
  std::string text = number_text(value);
  if (text.find_first_of(".eni") == std::string::npos) text += ".0";
  return text;
}

// `value` to `digits` significant digits as printf's %.*g writes it (so 1e-05,
// 2955.7, inf): never for a number that must read back as the same double.
inline std::string significant_text(double value, int digits = 6) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.*g", digits, value);
  return buffer;
}

}  // namespace adm1::text
