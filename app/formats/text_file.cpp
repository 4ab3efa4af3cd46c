/*
 * Reads a whole regular file into memory under a size limit, turning each failure it detects into
 * an InputError that names the file. The file is opened first and judged through its descriptor,
 * so the checks apply to the very file that is then read. The limit is tested on the reported size
 * and again as the text grows.
 */
#include "app/formats/text_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "app/formats/file_descriptor.hpp"
#include "text/input_error.hpp"
#include "text/number_text.hpp"
#include "text/shown.hpp"

namespace adm1::formats {

using text::InputError;
using text::quoted;

namespace {

// The error number is passed in because building the message could change errno.
[[noreturn]] void fail(std::string_view what, const std::filesystem::path& file, int error) {
  throw InputError(fmt::format("cannot read {} {}: {}", what, quoted(file),
                               std::system_category().message(error)));
}

}  // namespace

namespace {

std::string kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

std::string size_text(std::size_t bytes) {
  constexpr double kMiB = 1024.0 * 1024.0;
  return fmt::format("{} bytes ({} MiB)", bytes,
                     text::fixed_text(static_cast<double>(bytes) / kMiB, 1));
}

}  // namespace

// Text of exactly the limit passes. It serves text already in memory as well as the read loop
// below.
void check_text_size(std::string_view text, std::string_view display_name, std::string_view what,
                     std::size_t limit) {
  if (text.size() <= limit) return;
  throw InputError(fmt::format("{}: {}, above the limit for a {} of {}", display_name,
                               size_text(text.size()), what, size_text(limit)));
}

std::string read_text_file(const std::filesystem::path& file, std::string_view what,
                           std::size_t limit) {
  // O_NONBLOCK keeps the open from waiting on a FIFO without a writer, which the kind check then
  // refuses; O_NOCTTY stops a terminal from becoming the controlling one.
  const FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) fail(what, file, errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) fail(what, file, errno);
  if (!S_ISREG(st.st_mode)) {
    throw InputError(
        fmt::format("cannot read {} {}: {}, not a file", what, quoted(file), kind_of(st.st_mode)));
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  if (size > limit) {
    throw InputError(fmt::format("{0} {1}: {2}, above the limit for a {0} of {3}", what,
                                 quoted(file), size_text(size), size_text(limit)));
  }
  std::string text;
  // Reserved only after the limit check, so a huge reported size cannot demand that much memory.
  text.reserve(size);
  char chunk[1 << 16];
  for (;;) {
    // One read may return less than asked for, so only 0 marks the end; a call interrupted by a
    // signal is repeated.
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(what, file, errno);
    }
    if (n == 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
    // A file that grows while it is read stops at the limit all the same.
    if (text.size() > limit) check_text_size(text, quoted(file), what, limit);
  }
  return text;
}

}  // namespace adm1::formats
