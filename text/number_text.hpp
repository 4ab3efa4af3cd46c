// Numbers as text that reads back as the very same double (shortest
// round-trip form), for every number the program writes.
#pragma once

#include <charconv>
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

}  // namespace adm1::text
