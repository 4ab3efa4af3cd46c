// A block plug-in loaded by name from a plug-in directory and bound through
// its mexFunction. Owns the loaded library for as long as it lives.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "block_interface/block_table.hpp"

namespace adm1::host {

// A block name is a plain identifier; anything else (a path separator, "..",
// an empty name) could make the loader open a file outside the plug-in
// directory, so it is refused.
bool is_valid_block_name(std::string_view name);

// The file a block's plug-in lives in, e.g. DIR/libdigester_ode.so.
std::filesystem::path plugin_path(const std::filesystem::path& dir, std::string_view block);

class Plugin {
 public:
  // Throws std::runtime_error naming the block and the reason.
  Plugin(const std::filesystem::path& dir, std::string_view block);
  ~Plugin();
  Plugin(Plugin&& other) noexcept;
  Plugin& operator=(Plugin&& other) noexcept;
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  [[nodiscard]] const block_interface::BlockTable& table() const { return *table_; }
  [[nodiscard]] const std::string& name() const { return name_; }

 private:
  std::string name_;
  void* handle_ = nullptr;
  const block_interface::BlockTable* table_ = nullptr;
};

// The directory of the running executable, where the build puts the plug-ins.
std::filesystem::path default_plugin_dir();

}  // namespace adm1::host
