#include "host/plugin_cache.hpp"

namespace adm1::host {

std::shared_ptr<const Plugin> PluginCache::get(const std::filesystem::path& dir,
                                               std::string_view block) {
  auto key = std::make_pair(dir, std::string(block));
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto found = loaded_.find(key);
  if (found != loaded_.end()) return found->second;
  // Loaded under the lock: two threads asking for one block at once must not
  // both open it, and a block is opened once per process anyway.
  auto plugin = std::make_shared<const Plugin>(dir, block);
  loaded_.emplace(std::move(key), plugin);
  return plugin;
}

std::size_t PluginCache::size() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return loaded_.size();
}

}  // namespace adm1::host
