// An output file written so that nothing of the user's is lost: a regular
// file (or a name not yet taken) is replaced in one step, by a file created
// beside it under a fresh name and moved onto it by commit(), removed if
// never committed; whatever goes wrong before commit(), the target is
// untouched. The replacement keeps the old file's mode and, where the
// system permits, its owner and group.
//
// Other targets are never replaced by a regular file:
//  - a symbolic link is followed, and the file it names is replaced, so the
//    link stays;
//  - a device, FIFO or other special file is written in place (a FIFO only
//    while a process reads it; otherwise it would block for ever);
//  - a regular file with more than one hard link is refused: replacing it
//    would cut it off from its other names, and writing it in place would
//    leave it half-written when a run fails;
//  - a directory is refused.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/formats/temporary_files.hpp"

namespace adm1::formats {

// A write past the process's file size limit (RLIMIT_FSIZE). What was
// written before stays, and the file stays open: the writer may cut it back
// to a whole record with truncate() and still commit it.
class FileSizeLimit : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ReplacementFile {
 public:
  // Opens the temporary file (exclusively), or the special file in place.
  // `what` names the file in messages ("results"). Throws InputError for a
  // target that is refused (above), std::runtime_error if the file cannot be
  // created or opened.
  ReplacementFile(std::filesystem::path target, std::string_view what);
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  ReplacementFile(ReplacementFile&&) = delete;
  ReplacementFile& operator=(ReplacementFile&&) = delete;
  ~ReplacementFile();

  // Writes all of `data`; throws std::runtime_error (and discards the file)
  // if the write fails, FileSizeLimit (keeping it) past the size limit.
  void write(std::string_view data);

  // Cuts the file back to its first `size` bytes (in place: nothing to cut).
  // Throws like write().
  void truncate(std::uint64_t size);

  // Syncs and closes the descriptor; throws like write().
  void close();

  // Syncs, closes and renames onto the target (in place: syncs and closes).
  // Throws std::runtime_error (a replaced target untouched, the temporary
  // file removed) if any of that fails.
  void commit();

  // Removes the temporary file; a replaced target stays as it was.
  void discard() noexcept;

  [[nodiscard]] bool open() const { return open_; }
  [[nodiscard]] bool in_place() const { return in_place_; }
  // As given, and the file that is written or replaced (links followed).
  [[nodiscard]] const std::filesystem::path& target() const { return target_; }
  [[nodiscard]] const std::filesystem::path& destination() const { return destination_; }
  // Empty in place, and once committed or discarded.
  [[nodiscard]] const std::filesystem::path& temporary() const { return temporary_; }

 private:
  void open_in_place();
  void create_beside(const struct stat* existing);
  [[noreturn]] void fail(std::string_view doing, int error);

  std::filesystem::path target_;
  std::string what_;
  std::filesystem::path destination_;
  std::filesystem::path temporary_;
  TemporaryEntry temporary_entry_;  // so that a signal ending the program removes it
  int fd_ = -1;
  bool open_ = false;
  bool in_place_ = false;
};

}  // namespace adm1::formats
