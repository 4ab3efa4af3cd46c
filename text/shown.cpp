#include "text/shown.hpp"

#include <fmt/format.h>

#include <cstddef>
#include <iterator>

namespace adm1::text {
namespace {

// The length of the well-formed UTF-8 sequence of more than one byte at
// the start of `text`, or 0 (a lone continuation byte, an overlong form, a
// sequence cut short, a code point past U+10FFFF).
std::size_t utf8_sequence(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0) != 0x80) return 0;
  }
  if ((lead == 0xe0 && byte(1) < 0xa0) || (lead == 0xf0 && byte(1) < 0x90) ||
      (lead == 0xf4 && byte(1) > 0x8f) || (lead == 0xed && byte(1) > 0x9f)) {
    return 0;
  }
  return length;
}

// Control bytes would break the message's line (or worse, drive the
// terminal), and bytes that are no UTF-8 garble it: both as \xNN. Well-formed
// UTF-8 passes through. `longest` counts the bytes of the text shown.
std::string escaped(std::string_view text, std::size_t longest) {
  std::string out = "'";
  std::size_t i = 0;
  while (i < text.size() && i < longest) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
      ++i;
    } else if (const std::size_t n = c >= 0x80 ? utf8_sequence(text.substr(i)) : 0; n > 0) {
      out.append(text.substr(i, n));
      i += n;
    } else {
      fmt::format_to(std::back_inserter(out), "\\x{:02x}", c);
      ++i;
    }
  }
  if (i < text.size()) out += "...";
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

std::string excerpt(std::string_view text) {
  constexpr std::size_t kLongest = 16;
  return escaped(text, kLongest);
}

}  // namespace adm1::text
