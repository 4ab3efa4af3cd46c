/*
 * Replaces a file through a temporary one and a single rename. The constructor creates the
 * temporary file, write() adds to it, close() syncs it and commit() renames it. Two fields hold
 * the state: fd_ is valid while data can be written, and temporary_ is non-empty while there is a
 * file to move or remove, so a file may be closed yet still uncommitted.
 */
#include "app/io/replacement_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <stdexcept>
#include <system_error>

#include "app/io/input_error.hpp"
#include "app/io/text_file.hpp"

namespace adm1::io {
namespace {

std::string error_text(int error) { return std::system_category().message(error); }

}  // namespace

ReplacementFile::ReplacementFile(std::filesystem::path target, std::string_view what)
    : target_(std::move(target)), what_(what) {
  std::error_code error;
  // A path ending in a slash has an empty filename. The error argument keeps is_directory from
  // throwing, so a target that does not exist yet passes.
  if (target_.filename().empty() || std::filesystem::is_directory(target_, error)) {
    throw InputError(what_ + " file " + quoted(target_) + ": a directory, not a file name");
  }
  // Hidden and marked, so a leftover from a killed run is plainly litter.
  std::random_device entropy;
  constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
  constexpr int kAttempts = 16;
  constexpr int kSuffix = 8;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string suffix;
    for (int i = 0; i < kSuffix; ++i) suffix += kLetters[pick(entropy)];
    // The same directory means the same file system, without which rename could fail. For plot.png
    // the name looks like ".plot.png.k3x9a0qz.tmp".
    const std::filesystem::path candidate =
        target_.parent_path() / ("." + target_.filename().string() + "." + suffix + ".tmp");
    // 0666 and the umask: the mode a plain new file would have.
    fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      temporary_ = candidate;
      return;
    }
    // O_EXCL reports a taken name as EEXIST, the one error worth another draw; a missing directory
    // would fail the same way each time.
    if (errno != EEXIST) {
      throw std::runtime_error("cannot write the " + what_ + " file beside " + quoted(target_) +
                               ": " + error_text(errno));
    }
  }
  throw std::runtime_error("cannot write the " + what_ + " file beside " + quoted(target_) +
                           ": no free temporary name");
}

ReplacementFile::~ReplacementFile() { discard(); }

// Can be called repeatedly: both fields are reset, so the destructor does nothing after a commit
// or an earlier failure.
void ReplacementFile::discard() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

void ReplacementFile::fail(std::string_view doing, int error) {
  // The error comes in as an argument because close and unlink in discard() may overwrite errno.
  discard();
  throw std::runtime_error("cannot " + std::string(doing) + " the " + what_ + " file " +
                           quoted(target_) + ": " + error_text(error) + "; it was left as it was");
}

void ReplacementFile::write(std::string_view data) {
  if (fd_ < 0) throw std::logic_error(what_ + " file: a write after close, commit or failure");
  while (!data.empty()) {
    // The system may take fewer bytes than offered: if 4096 of 10000 are written, the loop goes on
    // with the other 5904.
    const ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("write", errno);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

void ReplacementFile::close() {
  if (fd_ < 0) return;
  // On disk before any rename, so a crash cannot leave a named, empty file.
  int error = ::fsync(fd_) == 0 ? 0 : errno;
  // The first error is kept, as the later one may only follow from it. The descriptor is given up
  // even when close fails, so fd_ is reset before fail() could close it again.
  if (::close(fd_) != 0 && error == 0) error = errno;
  fd_ = -1;
  if (error != 0) fail("write", error);
}

void ReplacementFile::commit() {
  if (temporary_.empty()) throw std::logic_error(what_ + " file: commit after commit or failure");
  close();
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) fail("move into place", errno);
  // The temporary name no longer exists; clearing it keeps the destructor from unlinking it.
  temporary_.clear();
}

}  // namespace adm1::io
