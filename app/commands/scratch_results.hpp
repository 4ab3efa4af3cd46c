// A results file for `--plot` without `--output`, named after the plot (the
// plot's title shows it) in a private temporary directory that goes when the
// run is done; a flowsheet's plot keeps one file per stage there.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "app/formats/temporary_files.hpp"

namespace adm1::commands {

class ScratchResults {
 public:
  explicit ScratchResults(const std::filesystem::path& plot) {
    std::string pattern = (std::filesystem::temp_directory_path() / "adm1-run-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("cannot create a temporary directory for the plot's results");
    }
    dir_ = pattern;
    entry_ = formats::TemporaryEntry(dir_);
    path_ = dir_ / plot.filename().replace_extension(".csv");
  }
  ScratchResults(const ScratchResults&) = delete;
  ScratchResults& operator=(const ScratchResults&) = delete;
  ScratchResults(ScratchResults&&) = delete;
  ScratchResults& operator=(ScratchResults&&) = delete;
  ~ScratchResults() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
  std::filesystem::path path_;
  formats::TemporaryEntry entry_;  // so that a signal ending the program removes it
};

}  // namespace adm1::commands
