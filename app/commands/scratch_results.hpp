// A results file for `--plot` without `--output`, named after the plot (the
// plot's title shows it) in a private temporary directory that goes when the
// run is done; a flowsheet's plot keeps one file per stage there.
#pragma once

#include <filesystem>

#include "app/formats/temporary_files.hpp"

namespace adm1::commands {

class ScratchResults {
 public:
  explicit ScratchResults(const std::filesystem::path& plot)
      : dir_("adm1-run", "the plot's results"),
        path_(dir_.path() / plot.filename().replace_extension(".csv")) {}
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] const std::filesystem::path& dir() const { return dir_.path(); }

 private:
  formats::TemporaryDirectory dir_;
  std::filesystem::path path_;
};

}  // namespace adm1::commands
