/*
 * Turns a block name into a live function table. The name is checked before it becomes a path, the
 * path is checked before the library is opened, and the library's entry point is then called once
 * with a request through which it hands back its table. That table is kept only if it carries the
 * requested name. Library handle and table pointer move together, since the table is reached
 * through the library and must not be used after it is closed.
 */
#include "host/plugin.hpp"

#include <dlfcn.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <stdexcept>
#include <utility>

namespace adm1::host {
namespace {

using MexFunction = void (*)(int, mxArray*[], int, const mxArray*[]);

// Explicit ASCII ranges keep the answer independent of the locale.
bool is_identifier_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

// A digit may not come first: "tank_2" passes, "2tank" does not.
bool is_valid_block_name(std::string_view name) {
  if (name.empty() || (name.front() >= '0' && name.front() <= '9')) return false;
  for (const char c : name) {
    if (!is_identifier_char(c)) return false;
  }
  return true;
}

// Does not check the name; the constructor does so before calling this.
std::filesystem::path plugin_path(const std::filesystem::path& dir, std::string_view block) {
  return dir / fmt::format("lib{}.so", block);
}

Plugin::Plugin(const std::filesystem::path& dir, std::string_view block) : name_(block) {
  if (!is_valid_block_name(block)) {
    throw std::runtime_error(fmt::format(
        "block name \"{}\" is not a plain identifier (letters, digits and _ only)", name_));
  }
  const std::filesystem::path path = plugin_path(dir, block);
  // dlopen would wait for ever on a FIFO and read a device to its end; only
  // a regular file (or a link to one) can be a plug-in. A missing file is
  // left to dlopen, which says so.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    const char* kind = S_ISDIR(st.st_mode)                          ? " (a directory)"
                       : S_ISFIFO(st.st_mode)                       ? " (a FIFO)"
                       : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? " (a device)"
                                                                    : "";
    throw std::runtime_error(
        fmt::format("block {}: plug-in {} is not a regular file{}", name_, path.string(), kind));
  }
  // RTLD_NOW makes an unresolved symbol fail here rather than in mid-run; RTLD_LOCAL keeps one
  // plug-in's mexFunction out of the others' symbol lookup.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = dlerror();
    throw std::runtime_error(fmt::format("block {}: cannot load plug-in {}: {}", name_,
                                         path.string(), why != nullptr ? why : "unknown error"));
  }
  void* symbol = dlsym(handle_, "mexFunction");
  if (symbol == nullptr) {
    // A constructor that throws gets no destructor call, so each failure from here on closes the
    // handle itself.
    dlclose(handle_);
    throw std::runtime_error(
        fmt::format("block {}: plug-in {} exports no mexFunction", name_, path.string()));
  }
  const auto entry = reinterpret_cast<MexFunction>(symbol);  // NOLINT
  const block_interface::BlockTable* table = nullptr;
  const mxArray request = mxArray::binding_request(&table, block_interface::kAbiVersion);
  const mxArray* prhs[] = {&request};
  // No outputs are requested: the answer comes back through the address of table, which stays null
  // if the plug-in does not bind.
  entry(0, nullptr, 1, prhs);
  if (table == nullptr) {
    dlclose(handle_);
    throw std::runtime_error(
        fmt::format("block {}: plug-in {} did not bind (built for another host version?)", name_,
                    path.string()));
  }
  if (table->name != block) {
    // Copied before dlclose, which may unmap the memory the name is read from.
    const std::string declared(table->name);
    dlclose(handle_);
    throw std::runtime_error(fmt::format("block {}: plug-in {} declares itself as block {}", name_,
                                         path.string(), declared));
  }
  table_ = table;
}

Plugin::~Plugin() {
  if (handle_ != nullptr) dlclose(handle_);
}

// The source is left with a null handle, so its destructor closes nothing.
Plugin::Plugin(Plugin&& other) noexcept
    : name_(std::move(other.name_)),
      handle_(std::exchange(other.handle_, nullptr)),
      table_(std::exchange(other.table_, nullptr)) {}

Plugin& Plugin::operator=(Plugin&& other) noexcept {
  // Without this test, self-assignment would close the library and then keep its dead handle.
  if (this != &other) {
    if (handle_ != nullptr) dlclose(handle_);
    name_ = std::move(other.name_);
    handle_ = std::exchange(other.handle_, nullptr);
    table_ = std::exchange(other.table_, nullptr);
  }
  return *this;
}

std::filesystem::path default_plugin_dir() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::filesystem::current_path();
  return self.parent_path();
}

}  // namespace adm1::host
