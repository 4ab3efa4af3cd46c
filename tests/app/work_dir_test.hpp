// A test that runs the adm1 command in a directory of its own: the command's
// work directory below it, and what the command may leave behind in it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/app/command.hpp"

namespace adm1::testing {

class WorkDirTest : public ::testing::Test {
 protected:
  // `prefix` names the suite in the directory's name, beside the process and the test.
  explicit WorkDirTest(std::string prefix) : prefix_(std::move(prefix)) {}

  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           (prefix_ + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "work");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  CommandResult adm1(const std::vector<std::string>& args) { return run_adm1(args, dir_); }
  std::filesystem::path work(const std::string& name) const { return dir_ / "work" / name; }
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(work(name)) << text;
  }
  std::string read(const std::string& name) const { return slurp(work(name)); }
  // Hidden files and adm1-* directories in the work directory: what a
  // command may leave behind, and must not.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_ / "work")) {
      const std::string name = e.path().filename().string();
      if (name.front() == '.' || name.starts_with("adm1-")) names.push_back(name);
    }
    return names;
  }

  std::filesystem::path dir_;

 private:
  std::string prefix_;
};

}  // namespace adm1::testing
