// Where a path leads, for telling whether two names are one file: symbolic
// links followed to the name they end at, and the device and inode of the
// file there if it exists. Two names are one file when either agrees, so
// `out.csv`, `./out.csv`, a link to it and a hard link all count as one.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace adm1::formats {

// Follows `file` through symbolic links (relative ones from their own
// directory) to a name that is not a link, which may not exist yet.
// Throws InputError after 40 links, as the kernel does.
std::filesystem::path follow_links(const std::filesystem::path& file);

struct FileIdentity {
  std::filesystem::path resolved;  // links followed, absolute, normalised
  struct Inode {
    dev_t device;
    ino_t inode;
  };
  std::optional<Inode> inode;  // when the file exists
};

FileIdentity identify(const std::filesystem::path& file);

[[nodiscard]] bool same_file(const FileIdentity& a, const FileIdentity& b);

// One file a command reads or writes, and how messages name its role
// ("--output", "the influent file").
struct RoleFile {
  std::string role;
  std::filesystem::path path;
};

// Throws InputError if an output is one of the inputs or another output, so
// that a run never overwrites what it reads, nor one result with another.
void check_distinct_outputs(std::span<const RoleFile> outputs, std::span<const RoleFile> inputs);

}  // namespace adm1::formats
