// Where a study's table goes: standard output, or a file that replaces its
// target only once the whole table is written.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "app/formats/replacement_file.hpp"

namespace adm1::studies {

class TableOutput {
 public:
  // An empty `file` means standard output. Throws like ReplacementFile.
  explicit TableOutput(const std::string& file);

  void write(std::string_view text);
  // Moves the file into place; flushes standard output.
  void commit();

 private:
  std::unique_ptr<formats::ReplacementFile> file_;
};

}  // namespace adm1::studies
