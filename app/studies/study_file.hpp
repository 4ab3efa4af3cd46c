// What the study files (sweep files, fit files) read alike: the files they
// name, and their tables in the order the file gives them.
#pragma once

#include <toml++/toml.h>

#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

namespace adm1::studies {

// The file that `key = "FILE"` names at `node` of the study file
// `display_name`, relative to `base_dir` unless absolute. Throws InputError
// "NAME:LINE: KEY = VALUE: must be the path of WHAT" for a value that is no
// path: not text, empty, or holding a NUL.
[[nodiscard]] std::filesystem::path named_file(std::string_view display_name,
                                               const toml::node& node, std::string_view key,
                                               std::string_view what,
                                               const std::filesystem::path& base_dir);

// The entries of `table` in the file's order: toml++ keeps a table's keys
// sorted, while a study's columns and estimates follow the file.
[[nodiscard]] std::vector<std::pair<std::string_view, const toml::node*>> in_file_order(
    const toml::table& table);

}  // namespace adm1::studies
