#include "app/formats/replacement_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <stdexcept>
#include <system_error>

#include "app/formats/file_identity.hpp"
#include "app/formats/text_file.hpp"
#include "text/input_error.hpp"
#include "text/shown.hpp"

namespace adm1::formats {

using text::InputError;
using text::quoted;

namespace {

std::string error_text(int error) { return std::system_category().message(error); }

// Flushes a rename to disk, so that after a crash the name holds the new file
// or the old one, not an empty one. Best effort: not every file system can.
void sync_directory(const std::filesystem::path& dir) {
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

ReplacementFile::ReplacementFile(std::filesystem::path target, std::string_view what)
    : target_(std::move(target)), what_(what) {
  const std::string named = fmt::format("{} file {}", what_, quoted(target_));
  if (target_.filename().empty()) {
    throw InputError(fmt::format("{}: a directory, not a file name", named));
  }
  destination_ = follow_links(target_);
  struct stat st {};
  if (::lstat(destination_.c_str(), &st) != 0) {
    create_beside(nullptr);  // a new name (or one we may not see: open says why)
  } else if (S_ISDIR(st.st_mode)) {
    throw InputError(fmt::format("{}: a directory, not a file name", named));
  } else if (S_ISREG(st.st_mode) && st.st_nlink > 1) {
    throw InputError(fmt::format(
        "{} has {} hard links; replacing it would cut it off from the others and writing it in "
        "place would leave it half-written if the run fails; give another name, or remove the "
        "other links",
        named, st.st_nlink));
  } else if (S_ISREG(st.st_mode)) {
    create_beside(&st);
  } else {
    open_in_place();
  }
}

void ReplacementFile::open_in_place() {
  // Without O_NONBLOCK a FIFO nobody reads would block here for ever.
  fd_ = ::open(destination_.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) {
    const int error = errno;
    throw std::runtime_error(
        fmt::format("cannot write the {} file {}: {}", what_, quoted(target_),
                    error == ENXIO ? "no process is reading it" : error_text(error)));
  }
  // Then block as usual, so a slow reader slows the writes instead of failing them.
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int error = errno;
    ::close(fd_);
    fd_ = -1;
    throw std::runtime_error(
        fmt::format("cannot write the {} file {}: {}", what_, quoted(target_), error_text(error)));
  }
  in_place_ = true;
  open_ = true;
}

void ReplacementFile::create_beside(const struct stat* existing) {
  // Hidden and marked, so a leftover from a killed run is plainly litter.
  std::random_device entropy;
  constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
  constexpr int kAttempts = 16;
  constexpr int kSuffix = 8;
  const std::string cannot =
      fmt::format("cannot write the {} file beside {}", what_, quoted(target_));
  // A new file gets the mode a plain new file would (0666 and the umask); a
  // replacement starts private and takes the old file's mode below.
  const mode_t mode = existing == nullptr ? 0666 : 0600;
  for (int attempt = 0; attempt < kAttempts && fd_ < 0; ++attempt) {
    std::string suffix;
    for (int i = 0; i < kSuffix; ++i) suffix += kLetters[pick(entropy)];
    const std::filesystem::path candidate =
        destination_.parent_path() /
        fmt::format(".{}.{}.tmp", destination_.filename().string(), suffix);
    fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd_ >= 0) {
      temporary_ = candidate;
      temporary_entry_ = TemporaryEntry(temporary_);
    } else if (errno != EEXIST) {
      throw std::runtime_error(fmt::format("{}: {}", cannot, error_text(errno)));
    }
  }
  if (fd_ < 0) throw std::runtime_error(fmt::format("{}: no free temporary name", cannot));
  open_ = true;
  if (existing != nullptr) {
    // Owner first: a change of owner clears the set-id bits that fchmod sets.
    // Only the superuser may give a file away, so that part may fail.
    if (existing->st_uid != ::geteuid() || existing->st_gid != ::getegid()) {
      (void)::fchown(fd_, existing->st_uid, existing->st_gid);
    }
    if (::fchmod(fd_, existing->st_mode & 07777) != 0) fail("keep the mode of", errno);
  }
}

ReplacementFile::~ReplacementFile() { discard(); }

void ReplacementFile::discard() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
  temporary_entry_.reset();
  open_ = false;
}

void ReplacementFile::fail(std::string_view doing, int error) {
  discard();
  throw std::runtime_error(fmt::format("cannot {} the {} file {}: {}{}", doing, what_,
                                       quoted(target_), error_text(error),
                                       in_place_ ? "" : "; it was left as it was"));
}

void ReplacementFile::write(std::string_view data) {
  if (fd_ < 0) {
    throw std::logic_error(fmt::format("{} file: a write after close, commit or failure", what_));
  }
  while (!data.empty()) {
    const ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EFBIG) {
        throw FileSizeLimit(
            fmt::format("cannot write the {} file {}: {}, the largest file this process may write",
                        what_, quoted(target_), error_text(EFBIG)));
      }
      fail("write", errno);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

void ReplacementFile::truncate(std::uint64_t size) {
  if (fd_ < 0) {
    throw std::logic_error(
        fmt::format("{} file: a truncate after close, commit or failure", what_));
  }
  if (in_place_) return;
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0 ||
      ::lseek(fd_, static_cast<off_t>(size), SEEK_SET) < 0) {
    fail("cut back", errno);
  }
}

void ReplacementFile::close() {
  if (fd_ < 0) return;
  // On disk before any rename, so a crash cannot leave a named, empty file.
  // FIFOs and character devices cannot be synced, and need not be.
  int error = ::fsync(fd_) == 0 ? 0 : errno;
  if (in_place_ && (error == EINVAL || error == EROFS || error == ENOTSUP)) error = 0;
  if (::close(fd_) != 0 && error == 0 && errno != EINTR) error = errno;
  fd_ = -1;
  if (error != 0) fail("write", error);
}

void ReplacementFile::commit() {
  if (!open_) {
    throw std::logic_error(fmt::format("{} file: commit after commit or failure", what_));
  }
  close();
  if (!in_place_) {
    if (::rename(temporary_.c_str(), destination_.c_str()) != 0) fail("move into place", errno);
    temporary_.clear();
    temporary_entry_.reset();
    sync_directory(destination_.parent_path());
  }
  open_ = false;
}

}  // namespace adm1::formats
