// The plug-in cache: one loaded library per block and directory, handed to
// every diagram that asks, from any thread; a load that fails is reported as
// the loader reports it and not kept.
#include "host/plugin_cache.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/fixtures.hpp"

namespace adm1::host {
namespace {

using testing::fixture_dir;
using ::testing::HasSubstr;

TEST(PluginCache, HandsOutOneLoadedPluginPerBlock) {
  PluginCache cache;
  const auto first = cache.get(fixture_dir(), "decay");
  const auto again = cache.get(fixture_dir(), "decay");
  const auto other = cache.get(fixture_dir(), "gain");
  EXPECT_EQ(first.get(), again.get());
  EXPECT_NE(first.get(), other.get());
  EXPECT_EQ(first->name(), "decay");
  EXPECT_EQ(other->name(), "gain");
  EXPECT_EQ(cache.size(), 2U);
  EXPECT_THAT(cache.files(),
              ::testing::UnorderedElementsAre(plugin_path(fixture_dir(), "decay"),
                                              plugin_path(fixture_dir(), "gain")));
}

// A diagram built with a cache shares its libraries; one built without opens
// its own, which close with it.
TEST(PluginCache, LoadPluginTakesTheCacheWhenThereIsOne) {
  PluginCache cache;
  const auto cached = load_plugin(&cache, fixture_dir(), "decay");
  EXPECT_EQ(load_plugin(&cache, fixture_dir(), "decay").get(), cached.get());
  const auto own = load_plugin(nullptr, fixture_dir(), "decay");
  EXPECT_NE(own.get(), cached.get());
  EXPECT_EQ(own->name(), "decay");
  EXPECT_EQ(cache.size(), 1U);
}

TEST(PluginCache, AFailedLoadIsReportedAndNotKept) {
  PluginCache cache;
  for (const char* block : {"../decay", "no_such_block", "impostor"}) {
    SCOPED_TRACE(block);
    EXPECT_THROW((void)cache.get(fixture_dir(), block), std::runtime_error);
  }
  try {
    (void)cache.get(fixture_dir(), "no_such_block");
    ADD_FAILURE() << "loaded a block that does not exist";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), HasSubstr("block no_such_block: cannot load plug-in"));
  }
  EXPECT_EQ(cache.size(), 0U);
}

TEST(PluginCache, ThreadsAskingAtOnceShareOneLoad) {
  PluginCache cache;
  constexpr std::size_t kThreads = 8;
  std::vector<std::shared_ptr<const Plugin>> got(kThreads);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < kThreads; ++i) {
    threads.emplace_back([&cache, &got, i] { got[i] = cache.get(fixture_dir(), "decay"); });
  }
  for (std::thread& t : threads) t.join();
  for (const auto& plugin : got) EXPECT_EQ(plugin.get(), got.front().get());
  EXPECT_EQ(cache.size(), 1U);
}

// The library stays loaded while a diagram's block holds it, whether or not
// the cache is still there: its block table lives inside the library.
TEST(PluginCache, APluginHeldOutlivesTheCache) {
  std::shared_ptr<const Plugin> held;
  {
    PluginCache cache;
    held = cache.get(fixture_dir(), "decay");
  }
  EXPECT_EQ(std::string(held->table().name), "decay");
  EXPECT_EQ(held->table().level, 2);
}

}  // namespace
}  // namespace adm1::host
