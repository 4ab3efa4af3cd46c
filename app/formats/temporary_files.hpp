// The temporary files and directories this process has made and not yet
// moved into place or removed: what must go before the program ends at once
// on a signal. There is one list per process, because a signal ends the
// whole process whichever part of it made a file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>

namespace adm1::formats {

class TemporaryFiles {
 public:
  using Handle = std::uint64_t;

  // The list of this process.
  static TemporaryFiles& of_process();

  // Records `path` (a file, or a directory removed with all it holds).
  [[nodiscard]] Handle add(std::filesystem::path path);
  // Forgets it: it was moved into place or removed by its owner.
  void forget(Handle handle) noexcept;
  // Removes every recorded path from disk, for a program about to end.
  void remove_all() noexcept;

 private:
  std::mutex mutex_;
  std::map<Handle, std::filesystem::path> paths_;
  Handle next_ = 1;
};

// One entry of the list, forgotten when this goes; the owner removes the
// path itself.
class TemporaryEntry {
 public:
  TemporaryEntry() = default;
  explicit TemporaryEntry(const std::filesystem::path& path)
      : handle_(TemporaryFiles::of_process().add(path)) {}
  TemporaryEntry(const TemporaryEntry&) = delete;
  TemporaryEntry& operator=(const TemporaryEntry&) = delete;
  TemporaryEntry(TemporaryEntry&& other) noexcept : handle_(other.handle_) { other.handle_ = 0; }
  TemporaryEntry& operator=(TemporaryEntry&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = other.handle_;
      other.handle_ = 0;
    }
    return *this;
  }
  ~TemporaryEntry() { reset(); }
  void reset() noexcept {
    if (handle_ != 0) TemporaryFiles::of_process().forget(handle_);
    handle_ = 0;
  }

 private:
  TemporaryFiles::Handle handle_ = 0;
};

}  // namespace adm1::formats
