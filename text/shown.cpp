#include "text/shown.hpp"

#include <cstddef>

namespace adm1::text {
namespace {

// Control bytes would break the message's line (or worse, drive the
// terminal); UTF-8 passes through.
std::string escaped(std::string_view text, std::size_t longest) {
  std::string out = "'";
  for (std::size_t i = 0; i < text.size() && i < longest; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != 0x7f) {
      out += static_cast<char>(c);
    } else {
      constexpr std::string_view kHex = "0123456789abcdef";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    }
  }
  if (text.size() > longest) out += "...";
  return out + "'";
}

}  // namespace

std::string quoted(const std::filesystem::path& file) {
  return escaped(file.string(), file.string().size());
}

std::string shown(std::string_view text) {
  constexpr std::size_t kLongest = 60;
  return escaped(text, kLongest);
}

}  // namespace adm1::text
