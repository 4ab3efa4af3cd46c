// Loading plug-ins by block name: names that could leave the plug-in
// directory are refused before any file is opened, and a library that is not
// a block of this host is refused with the reason.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "host/plugin.hpp"
#include "tests/host/fixtures.hpp"

namespace adm1::host {
namespace {

using testing::fixture_dir;
using ::testing::HasSubstr;

std::string load_error(const std::string& block) {
  try {
    const Plugin plugin(fixture_dir(), block);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "loaded";
}

TEST(Loader, RefusesNamesThatAreNoPlainIdentifier) {
  for (const std::string name : {"", "/", "..", "../decay", "a/b", "decay/..", "/tmp/decay",
                                 "de cay", "1decay", "decay.so", "dec\\ay"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(is_valid_block_name(name));
    EXPECT_THAT(load_error(name), HasSubstr("is not a plain identifier"));
  }
  EXPECT_TRUE(is_valid_block_name("digester_dae_ph_h2"));
}

TEST(Loader, BindsAPluginThroughItsEntryPoint) {
  const Plugin plugin(fixture_dir(), "decay");
  EXPECT_EQ(plugin.name(), "decay");
  EXPECT_EQ(plugin.table().name, "decay");
  EXPECT_EQ(plugin.table().level, 2);
  EXPECT_EQ(plugin_path("/x", "decay"), std::filesystem::path("/x/libdecay.so"));
}

TEST(Loader, RefusesLibrariesThatAreNoBlockOfThisHost) {
  struct Case {
    std::string block;
    std::string message;
  };
  const Case cases[] = {
      {"missing_block", "block missing_block: cannot load plug-in"},
      {"no_entry", "exports no mexFunction"},
      {"unbound", "did not bind (built for another host version?)"},
      {"impostor", "declares itself as block someone_else"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    EXPECT_THAT(load_error(c.block), HasSubstr(c.message));
  }
}

}  // namespace
}  // namespace adm1::host
