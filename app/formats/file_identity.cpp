/*
 * Tells whether two paths lead to one file, and refuses a command's outputs when one would land on
 * an input or on another output. A path is followed through its links, made absolute and, if a
 * file is there, paired with its device and inode. The answer describes the disk at the time of
 * the call.
 */
#include "app/formats/file_identity.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <system_error>
#include <vector>

#include "app/formats/text_file.hpp"
#include "text/input_error.hpp"
#include "text/shown.hpp"

namespace adm1::formats {

using text::InputError;
using text::quoted;

namespace fs = std::filesystem;

fs::path follow_links(const fs::path& file) {
  constexpr int kMostLinks = 40;  // the kernel's own limit (ELOOP)
  fs::path p = file;
  // Hops 0 to 40 make 41 looks: 40 links and then a plain name pass, a 41st link throws.
  for (int hops = 0; hops <= kMostLinks; ++hops) {
    struct stat st {};
    // lstat sees the link itself, not its target. A failure ends the walk too, so a dangling link
    // yields the name it points to.
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    std::error_code error;
    const fs::path link = fs::read_symlink(p, error);
    if (error) {
      throw InputError(fmt::format("{}: cannot read the symbolic link {}: {}", quoted(file),
                                   quoted(p), error.message()));
    }
    // A link out/latest holding "run1.csv" leads to out/run1.csv, not to run1.csv in the working
    // directory.
    p = link.is_absolute() ? link : p.parent_path() / link;
  }
  throw InputError(
      fmt::format("{}: more than {} symbolic links in a row", quoted(file), kMostLinks));
}

FileIdentity identify(const fs::path& file) {
  FileIdentity id;
  fs::path p = follow_links(file);
  std::error_code error;
  const fs::path absolute = fs::absolute(p, error);
  // Normalised as text, so "./out.csv" and "out.csv" agree even before the file exists.
  id.resolved = (error ? p : absolute).lexically_normal();
  struct stat st {};
  if (::stat(p.c_str(), &st) == 0) id.inode = FileIdentity::Inode{st.st_dev, st.st_ino};
  return id;
}

bool same_file(const FileIdentity& a, const FileIdentity& b) {
  if (a.resolved == b.resolved) return true;
  return a.inode && b.inode && a.inode->device == b.inode->device &&
         a.inode->inode == b.inode->inode;
}

void check_distinct_outputs(std::span<const RoleFile> outputs, std::span<const RoleFile> inputs) {
  std::vector<FileIdentity> output_ids;
  for (const RoleFile& out : outputs) {
    const FileIdentity id = identify(out.path);
    for (const RoleFile& in : inputs) {
      if (same_file(id, identify(in.path))) {
        throw InputError(
            fmt::format("{} {} is {} {}, which the command reads; choose another file name",
                        out.role, quoted(out.path), in.role, quoted(in.path)));
      }
    }
    // Identities are added in the order of `outputs`, so index i names the same file in both.
    for (std::size_t i = 0; i < output_ids.size(); ++i) {
      if (same_file(id, output_ids[i])) {
        throw InputError(fmt::format("{} {} is also {} {}; one would overwrite the other", out.role,
                                     quoted(out.path), outputs[i].role, quoted(outputs[i].path)));
      }
    }
    output_ids.push_back(id);
  }
}

}  // namespace adm1::formats
