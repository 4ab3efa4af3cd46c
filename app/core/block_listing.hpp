// What the plug-ins in a directory declare, as `adm1 blocks` shows it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace adm1::core {

struct BlockParameterInfo {
  std::string what;          // e.g. "parameter vector"
  std::size_t min_elements;  // elements the block reads
};

struct BlockDeclaration {
  std::string name;
  int level = 2;
  std::vector<BlockParameterInfo> params;
  int cont_states = 0;
  int disc_states = 0;
  int input_width = 0;
  int output_width = 0;
  bool direct_feedthrough = false;
  double sample_period = 0.0;  // 0 continuous, -1 inherited
  double sample_offset = 0.0;
  int jacobian_nz_max = 0;  // entries of the Jacobian it offers; 0 offers none
};

struct BlockListing {
  std::vector<BlockDeclaration> blocks;  // sorted by name
  std::vector<std::string> failures;     // "libx.so: why it could not be listed"
};

// Every file lib<name>.so in `dir` whose name is a plain identifier is bound
// through the engine and sized with zero-filled block parameters of the
// element counts it requires. Throws std::runtime_error if `dir` is not a
// readable directory.
[[nodiscard]] BlockListing list_blocks(const std::filesystem::path& dir);

[[nodiscard]] std::string format_block_listing(const BlockListing& listing);

}  // namespace adm1::core
