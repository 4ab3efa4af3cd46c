// Plug-ins loaded once and shared by many diagrams: the runs of a study build
// their diagrams from the same loaded libraries instead of opening and
// closing them for every run (each opening maps the file and relocates it,
// under a lock of the dynamic loader that every thread shares). Whoever runs
// the study owns the cache; its methods may be called from many threads.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/plugin.hpp"

namespace adm1::host {

class PluginCache {
 public:
  // The plug-in of `block` in `dir`, loaded on the first request. Throws as
  // Plugin's constructor does; a failed load is not kept, so a later request
  // tries again.
  [[nodiscard]] std::shared_ptr<const Plugin> get(const std::filesystem::path& dir,
                                                  std::string_view block);

  // The plug-ins held, for tests and statistics.
  [[nodiscard]] std::size_t size();
  // The files of the plug-ins held, in no particular order.
  [[nodiscard]] std::vector<std::filesystem::path> files();

 private:
  std::mutex mutex_;
  std::map<std::pair<std::filesystem::path, std::string>, std::shared_ptr<const Plugin>> loaded_;
};

// The plug-in of `block` in `dir`: from `cache` when there is one (shared with
// every other diagram built from it), otherwise opened for the caller alone.
[[nodiscard]] std::shared_ptr<const Plugin> load_plugin(PluginCache* cache,
                                                        const std::filesystem::path& dir,
                                                        std::string_view block);

}  // namespace adm1::host
