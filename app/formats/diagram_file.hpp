// Diagram files (TOML): blocks by plug-in name and the wires between their
// elements, for a host run of blocks of the modeller's or a block author's
// choosing.
//
//   [[blocks]]
//   name = "primary"                 the node's label in wires and results
//   plugin = "digester_ode"          a plug-in in the plug-in directory
//   parameters = ["primary.initial_state", "primary.parameters", "primary.volumes"]
//                                    one per block parameter: a scenario table
//                                    ("TABLE" of the plant, "STAGE.TABLE" of a
//                                    digester), a number, or an array of numbers
//   [[wires]]
//   from = "influent[0..33)"         output elements of a block or source
//   to = "primary[0..33)"            input elements of a block; "NAME" alone
//                                    is the whole port
//
// The scenario's influent is the source "influent". Every fault is one
// InputError naming the file, the line and the key.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace adm1::formats {

inline constexpr std::size_t kMaxDiagramBytes = std::size_t{1} << 20;

// A block parameter: the name of a scenario table, or numbers.
using BlockParameter = std::variant<std::string, std::vector<double>>;

struct BlockEntry {
  std::string name;
  std::string plugin;
  std::vector<BlockParameter> parameters;
  std::size_t line = 0;  // where the entry starts, 0 when not from a file
};

// Elements [first, end) of a node's port; no range is the whole port.
struct PortRange {
  std::string node;
  std::optional<std::size_t> first;
  std::optional<std::size_t> end;
};

struct WireEntry {
  PortRange from;
  PortRange to;
  std::size_t line = 0;
};

struct DiagramDescription {
  std::vector<BlockEntry> blocks;
  std::vector<WireEntry> wires;
};

// "NAME" or "NAME[FIRST..END)"; nothing when the text is neither.
[[nodiscard]] std::optional<PortRange> parse_port_range(std::string_view text);
// The range as the file writes it.
[[nodiscard]] std::string port_range_text(const PortRange& range);

[[nodiscard]] DiagramDescription read_diagram_file(const std::filesystem::path& file);
[[nodiscard]] DiagramDescription parse_diagram(std::string_view text,
                                               std::string_view display_name);

// The diagram as a file that parse_diagram reads back to the same description.
[[nodiscard]] std::string format_diagram(const DiagramDescription& diagram);

}  // namespace adm1::formats
