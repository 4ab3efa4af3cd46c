/*
 * Turns a diagram's TOML text into a DiagramDescription and writes one back as text. The text is
 * checked for size and parsed to a TOML tree, which Reader walks, copying blocks and wires out and
 * throwing at the first node it cannot accept. Port ranges have a small parser and writer of their
 * own, used by the two directions. The checks here are of form: whether a plug-in, a scenario
 * table or the node of a wire exists is not looked at.
 */
#include "app/formats/diagram_file.hpp"

#include <fmt/format.h>
#include <toml++/toml.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <iterator>

#include "app/formats/text_file.hpp"
#include "app/formats/toml_reading.hpp"
#include "text/input_error.hpp"
#include "text/number_text.hpp"
#include "text/shown.hpp"

namespace adm1::formats {
namespace {

using text::InputError;
using text::shown;

// from_chars takes no sign, blank or prefix for an unsigned type. Text left over ("12x") or a
// number too big for size_t gives nothing rather than a part of the value.
std::optional<std::size_t> parse_index(std::string_view text) {
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// What a node's label may be: it heads results columns and messages.
bool is_node_name(std::string_view name) {
  // "a.b" and "_x1" pass; "1a", ".a", "a." and "a..b" do not. The cast matters: isdigit and
  // isalnum are undefined for a negative char, which a byte of UTF-8 text can be.
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name.front())) ||
      name.front() == '.' || name.back() == '.' || name.find("..") != std::string_view::npos) {
    return false;
  }
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
  });
}

// Walks one parsed file. It keeps a view of the display name for its messages, so the name must
// outlive the reader.
class Reader {
 public:
  explicit Reader(std::string_view name) : name_(name) {}

  // Neither key is required here: a file without wires gives an empty list, not a fault.
  DiagramDescription read(const toml::table& root) const {
    DiagramDescription d;
    for (const auto& [key, node] : root) {
      if (key.str() == "blocks") {
        for (const toml::table* entry : entries(node, "blocks")) d.blocks.push_back(block(*entry));
      } else if (key.str() == "wires") {
        for (const toml::table* entry : entries(node, "wires")) d.wires.push_back(wire(*entry));
      } else {
        fail(node,
             fmt::format("unknown key {}; a diagram file holds [[blocks]] and [[wires]] entries",
                         shown(key.str())));
      }
    }
    return d;
  }

 private:
  // The pointers lead into the parsed tree and hold as long as it does; the callers copy what they
  // need from them at once.
  std::vector<const toml::table*> entries(const toml::node& node, std::string_view what) const {
    const toml::array* list = node.as_array();
    if (list == nullptr || !list->is_array_of_tables()) {
      fail(node, fmt::format("'{0}' must be an array of tables, one [[{0}]] per entry, not {1}",
                             what, toml_value_text(node)));
    }
    // as_table cannot give null here, since the test above let through an array of tables and
    // nothing else.
    std::vector<const toml::table*> out;
    for (const toml::node& entry : *list) out.push_back(entry.as_table());
    return out;
  }

  // Reads a required string. Callers rely on its throwing when the key is missing: after it
  // returns, they dereference entry.get(key) without a test.
  std::string text_key(const toml::table& entry, std::string_view what,
                       std::string_view key) const {
    const toml::node* node = entry.get(key);
    if (node == nullptr || !node->is_string()) {
      // A missing key has no place in the file, so the message points at the whole entry; a value
      // of the wrong type is pointed at itself. The cast gives both arms of the conditional the
      // same type.
      fail(node == nullptr ? static_cast<const toml::node&>(entry) : *node,
           fmt::format("[[{}]] needs {} = \"...\"{}", what, key,
                       node == nullptr ? "" : fmt::format(", not {}", toml_value_text(*node))));
    }
    return node->as_string()->get();
  }

  // Integers count as numbers, so that 5 may be written for 5.0. Beyond 2^53 the conversion to
  // double can round.
  static std::optional<double> number(const toml::node& node) {
    if (const auto* f = node.as_floating_point()) return f->get();
    if (const auto* i = node.as_integer()) return static_cast<double>(i->get());
    return std::nullopt;
  }

  // One element of `parameters`: a string stays a table's name, and a lone number becomes a vector
  // of one, so 0.5 and [0.5] give the same parameter. An empty array is refused. `k` counts from 0
  // in the messages.
  BlockParameter parameter(const std::string& block, std::size_t k, const toml::node& node) const {
    const std::string head = fmt::format("[[blocks]] '{}' parameters[{}] = ", block, k);
    if (const auto* table = node.as_string()) return table->get();
    if (const auto n = number(node)) return std::vector<double>{*n};
    const toml::array* list = node.as_array();
    if (list == nullptr || list->empty()) {
      fail(node,
           fmt::format("{}{}: must be a scenario table's name, a number or an array of numbers",
                       head, toml_value_text(node)));
    }
    std::vector<double> values;
    for (const toml::node& item : *list) {
      const auto n = number(item);
      if (!n) {
        fail(item, fmt::format("{}[...]: element {} is not a number", head, toml_value_text(item)));
      }
      values.push_back(*n);
    }
    return values;
  }

  BlockEntry block(const toml::table& entry) const {
    BlockEntry b;
    b.line = static_cast<std::size_t>(entry.source().begin.line);
    // The name is read and checked first because the messages further down identify the block by
    // it.
    b.name = text_key(entry, "blocks", "name");
    if (!is_node_name(b.name)) {
      fail(*entry.get("name"),
           fmt::format("[[blocks]] name = {}: must be letters, digits, _ and single dots, not "
                       "starting with a digit or a dot (it names the block's results)",
                       shown(b.name)));
    }
    b.plugin = text_key(entry, "blocks", "plugin");
    // Goes through the keys rather than asking for `parameters`, so that an unknown or misspelt
    // key is reported. Without `parameters` the list stays empty.
    for (const auto& [key, node] : entry) {
      if (key.str() == "name" || key.str() == "plugin") continue;
      if (key.str() != "parameters") {
        fail(node, fmt::format("[[blocks]] '{}': unknown key {}; a block takes name, plugin and "
                               "parameters",
                               b.name, shown(key.str())));
      }
      const toml::array* list = node.as_array();
      if (list == nullptr) {
        fail(node, fmt::format("[[blocks]] '{}' parameters = {}: must be an array, one element per "
                               "block parameter",
                               b.name, toml_value_text(node)));
      }
      for (std::size_t k = 0; k < list->size(); ++k) {
        b.parameters.push_back(parameter(b.name, k, *list->get(k)));
      }
    }
    return b;
  }

  // The text is read as a string before its form is judged, so a fault here is about the form
  // alone and can point at the value.
  PortRange range(const toml::table& entry, std::string_view key) const {
    const std::string text = text_key(entry, "wires", key);
    const auto parsed = parse_port_range(text);
    if (!parsed) {
      fail(*entry.get(key),
           fmt::format("[[wires]] {} = {}: must be \"NAME\" or \"NAME[FIRST..END)\", elements "
                       "FIRST to END - 1 of the node's port",
                       key, shown(text)));
    }
    return *parsed;
  }

  WireEntry wire(const toml::table& entry) const {
    // Unknown keys come before the required ones, so a misspelt `form` is named as such instead of
    // being reported as a missing `from`.
    for (const auto& [key, node] : entry) {
      if (key.str() != "from" && key.str() != "to") {
        fail(node,
             fmt::format("[[wires]]: unknown key {}; a wire takes from and to", shown(key.str())));
      }
    }
    // Braced initialisers run from left to right: with both ends faulty, `from` is the one
    // reported.
    return WireEntry{.from = range(entry, "from"),
                     .to = range(entry, "to"),
                     .line = static_cast<std::size_t>(entry.source().begin.line)};
  }

  [[noreturn]] void fail(const toml::node& node, const std::string& what) const {
    throw_at(name_, node, what);
  }

  std::string_view name_;
};

}  // namespace

// For "primary[0..33)" the bracket is at 7 and the size is 14, so the inner text is the 5
// characters "0..33", giving first 0 and end 33.
std::optional<PortRange> parse_port_range(std::string_view text) {
  const std::size_t open = text.find('[');
  PortRange r;
  // Without a bracket `open` is npos, and substr then takes the whole text as the name.
  r.node = std::string(text.substr(0, open));
  if (!is_node_name(r.node)) return std::nullopt;
  if (open == std::string_view::npos) return r;
  // With '[' at `open` and ')' last, the size is at least open + 2, so the length below cannot
  // wrap round.
  if (text.back() != ')') return std::nullopt;
  const std::string_view inner = text.substr(open + 1, text.size() - open - 2);
  const std::size_t dots = inner.find("..");
  if (dots == std::string_view::npos) return std::nullopt;
  r.first = parse_index(inner.substr(0, dots));
  r.end = parse_index(inner.substr(dots + 2));
  // `end` is one past the last element, so "[3..3)" would hold nothing and is refused. So is
  // "[1..2..3)", whose second part is no number.
  if (!r.first || !r.end || *r.end <= *r.first) return std::nullopt;
  return r;
}

// Tests `first` alone, so a range made in code must set both bounds or neither, as the parser
// does.
std::string port_range_text(const PortRange& range) {
  if (!range.first) return range.node;
  return fmt::format("{}[{}..{})", range.node, *range.first, *range.end);
}

DiagramDescription parse_diagram(std::string_view text, std::string_view display_name) {
  // Before parsing, so that text over the limit costs no parse.
  check_text_size(text, display_name, "diagram file", kMaxDiagramBytes);
  // The parsed tree is a temporary that lasts until read returns, long enough for the pointers
  // Reader takes into it.
  return Reader(display_name).read(parse_toml(text, display_name));
}

DiagramDescription read_diagram_file(const std::filesystem::path& file) {
  return parse_diagram(read_text_file(file, "diagram file", kMaxDiagramBytes), file.string());
}

std::string format_diagram(const DiagramDescription& diagram) {
  std::string out =
      "# A diagram for `adm1 run --diagram`: blocks by plug-in name, their block parameters\n"
      "# (scenario tables by name, or numbers), and wires from output elements [FIRST..END)\n"
      "# to input elements. The scenario's influent is the source \"influent\".\n";
  for (const BlockEntry& b : diagram.blocks) {
    fmt::format_to(std::back_inserter(out),
                   "\n[[blocks]]\nname = \"{}\"\nplugin = \"{}\"\nparameters = [", b.name,
                   b.plugin);
    for (std::size_t k = 0; k < b.parameters.size(); ++k) {
      if (k > 0) out += ", ";
      if (const auto* table = std::get_if<std::string>(&b.parameters[k])) {
        fmt::format_to(std::back_inserter(out), "\"{}\"", *table);
        continue;
      }
      // The variant has two alternatives, so what is not a name is numbers here.
      const auto& values = std::get<std::vector<double>>(b.parameters[k]);
      std::vector<std::string> numbers;
      for (const double value : values) numbers.push_back(text::float_text(value));
      // Numbers get brackets of their own even when there is one: it reads back as the same vector
      // of one. The entries' line numbers are not written.
      fmt::format_to(std::back_inserter(out), "[{}]", fmt::join(numbers, ", "));
    }
    out += "]\n";
  }
  for (const WireEntry& w : diagram.wires) {
    fmt::format_to(std::back_inserter(out), "\n[[wires]]\nfrom = \"{}\"\nto = \"{}\"\n",
                   port_range_text(w.from), port_range_text(w.to));
  }
  return out;
}

}  // namespace adm1::formats
