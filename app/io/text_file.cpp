/*
 * Reads a file into a string with POSIX calls and turns a failed open or read into an InputError
 * carrying the system's message. The descriptor sits in a guard object, so a throw from fail still
 * closes it. Paths and file contents go through one escaping routine before entering a message.
 */
#include "app/io/text_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "app/io/input_error.hpp"

namespace adm1::io {
namespace {

// Closes the descriptor on every path out of read_text_file.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    // A failed open stores -1, which is not a descriptor to close.
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] int get() const { return fd_; }

 private:
  int fd_;
};

[[noreturn]] void fail(std::string_view what, const std::filesystem::path& file, int error) {
  throw InputError("cannot read " + std::string(what) + " " + quoted(file) + ": " +
                   std::system_category().message(error));
}

// Control bytes would break the message's line (or worse, drive the
// terminal); UTF-8 passes through.
std::string escaped(std::string_view text, std::size_t longest) {
  std::string out = "'";
  for (std::size_t i = 0; i < text.size() && i < longest; ++i) {
    // Unsigned, since a negative char would fail the 0x20 test and UTF-8 bytes would be escaped.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != 0x7f) {
      out += static_cast<char>(c);
    } else {
      constexpr std::string_view kHex = "0123456789abcdef";
      out += "\\x";
      // High nibble first: a newline, 0x0a, becomes \x0a.
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    }
  }
  if (text.size() > longest) out += "...";
  return out + "'";
}

}  // namespace

std::string quoted(const std::filesystem::path& file) {
  // The limit is the path's own length, so no path is cut.
  return escaped(file.string(), file.string().size());
}

std::string shown(std::string_view text) {
  constexpr std::size_t kLongest = 60;
  return escaped(text, kLongest);
}

std::string read_text_file(const std::filesystem::path& file, std::string_view what) {
  const Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) fail(what, file, errno);
  std::string text;
  char chunk[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0) {
      // A signal arrived before any data; nothing was lost, so read again.
      if (errno == EINTR) continue;
      fail(what, file, errno);  // EISDIR for a directory
    }
    if (n == 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  return text;
}

}  // namespace adm1::io
