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

std::vector<std::filesystem::path> PluginCache::files() {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::filesystem::path> out;
  out.reserve(loaded_.size());
  for (const auto& [key, plugin] : loaded_) out.push_back(plugin_path(key.first, key.second));
  return out;
}

std::shared_ptr<const Plugin> load_plugin(PluginCache* cache, const std::filesystem::path& dir,
                                          std::string_view block) {
  if (cache != nullptr) return cache->get(dir, block);
  return std::make_shared<const Plugin>(dir, block);
}

}  // namespace adm1::host
