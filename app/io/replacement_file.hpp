// A file that replaces its target in one step: created beside the target
// under a fresh name, moved onto it by commit(), removed if never committed.
// Whatever goes wrong before commit(), the target is untouched.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace adm1::io {

class ReplacementFile {
 public:
  // Creates the temporary file (exclusively, with the permissions a plain
  // new file would get). `what` names the file in messages ("results").
  // Throws InputError if the target is a directory, std::runtime_error if the
  // file cannot be created.
  ReplacementFile(std::filesystem::path target, std::string_view what);
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  ReplacementFile(ReplacementFile&&) = delete;
  ReplacementFile& operator=(ReplacementFile&&) = delete;
  ~ReplacementFile();

  // Writes all of `data`; throws std::runtime_error (and discards the file)
  // if the write fails.
  void write(std::string_view data);

  // Closes the descriptor (e.g. before another program writes the file by
  // name); throws like write().
  void close();

  // Syncs, closes and renames onto the target. Throws std::runtime_error (the
  // target untouched, the temporary file removed) if any of that fails.
  void commit();

  // Removes the temporary file; the target stays as it was.
  void discard() noexcept;

  [[nodiscard]] bool open() const { return !temporary_.empty(); }
  [[nodiscard]] const std::filesystem::path& target() const { return target_; }
  [[nodiscard]] const std::filesystem::path& temporary() const { return temporary_; }

 private:
  [[noreturn]] void fail(std::string_view doing, int error);

  std::filesystem::path target_;
  std::string what_;
  std::filesystem::path temporary_;
  int fd_ = -1;
};

}  // namespace adm1::io
