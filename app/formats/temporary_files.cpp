#include "app/formats/temporary_files.hpp"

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

void TemporaryFiles::forget(Handle handle) noexcept {
  const std::lock_guard lock(mutex_);
  paths_.erase(handle);
}

void TemporaryFiles::remove_all() noexcept {
  const std::lock_guard lock(mutex_);
  for (const auto& [handle, path] : paths_) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  paths_.clear();
}

}  // namespace adm1::formats
