/*
 * Passes a study's table on piece by piece, then commits it once at the end. A null file_ selects
 * standard output in both steps.
 */
#include "app/studies/output.hpp"

#include <cstdio>
#include <stdexcept>

namespace adm1::studies {

TableOutput::TableOutput(const std::string& file) {
  if (!file.empty()) file_ = std::make_unique<formats::ReplacementFile>(file, "table");
}

void TableOutput::write(std::string_view text) {
  if (file_) return file_->write(text);
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
    throw std::runtime_error("cannot write the table to standard output");
  }
}

void TableOutput::commit() {
  if (file_) return file_->commit();
  // Buffered text may reach its destination only here, so a full disk can show first at the flush.
  if (std::fflush(stdout) != 0)
    throw std::runtime_error("cannot write the table to standard output");
}

}  // namespace adm1::studies
