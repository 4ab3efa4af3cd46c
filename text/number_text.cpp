#include "text/number_text.hpp"

#include <fmt/format.h>

#include <charconv>

namespace adm1::text {

std::string number_text(double value) {
  // Not fmt's "{}": its shortest form differs from to_chars in where it
  // turns to an exponent (fmt 100000, to_chars 1e+05).
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return {buffer, result.ptr};
}

std::string float_text(double value) {
  std::string text = number_text(value);
  if (text.find_first_of(".eni") == std::string::npos) text += ".0";
  return text;
}

std::string significant_text(double value, int digits) {
  return fmt::format("{:.{}g}", value, digits);
}

std::string fixed_text(double value, int decimals) {
  return fmt::format("{:.{}f}", value, decimals);
}

}  // namespace adm1::text
