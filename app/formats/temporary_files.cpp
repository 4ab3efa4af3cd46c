/*
 * Keeps a mutex-guarded list of paths under numeric handles, and makes temporary directories that
 * enter themselves in it. A directory normally removes itself on destruction; remove_all clears
 * whatever is still listed when the program has to end early.
 */
#include "app/formats/temporary_files.hpp"

#include <fmt/format.h>
#include <stdlib.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

namespace adm1::formats {

TemporaryFiles& TemporaryFiles::of_process() {
  static TemporaryFiles list;
  return list;
}

TemporaryFiles::Handle TemporaryFiles::add(std::filesystem::path path) {
  const std::lock_guard lock(mutex_);
  const Handle handle = next_++;
  paths_.emplace(handle, std::move(path));
  return handle;
}

// An unknown handle erases nothing, so an owner may still call this after remove_all.
void TemporaryFiles::forget(Handle handle) noexcept {
  const std::lock_guard lock(mutex_);
  paths_.erase(handle);
}

void TemporaryFiles::remove_all() noexcept {
  const std::lock_guard lock(mutex_);
  for (const auto& [handle, path] : paths_) {
    // Errors are dropped so that one stubborn path does not keep the rest from being removed.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  paths_.clear();
}

TemporaryDirectory::TemporaryDirectory(std::string_view prefix, std::string_view purpose) {
  // Absolute, so that the name never begins with a character that a program
  // handed it might read as a command.
  std::string pattern = (std::filesystem::absolute(std::filesystem::temp_directory_path()) /
                         fmt::format("{}-XXXXXX", prefix))
                            .string();
  // mkdtemp replaces the X characters in place, so pattern holds the real name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error(fmt::format("cannot create a temporary directory for {}: {}", purpose,
                                         std::system_category().message(errno)));
  }
  path_ = pattern;
  entry_ = TemporaryEntry(path_);
}

// The body runs before entry_ is destroyed, so the path stays listed until its removal has been
// tried.
TemporaryDirectory::~TemporaryDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace adm1::formats
