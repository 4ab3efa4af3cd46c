/*
 * Works in two steps: a flowsheet is first written out as plain lists of blocks and wires, then
 * such a list is turned into loaded plug-ins and connections in the host's diagram. The
 * description refers to parameters by table name, and the values are looked up only while
 * building, so a description from elsewhere takes the same path. Blocks go in before wires,
 * because a wire is checked against the port widths its blocks declare. Faults in names, widths
 * and plug-ins come out as input errors that say which entry caused them.
 */
#include "app/core/flowsheet_diagram.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <utility>

#include "app/core/formulation.hpp"
#include "host/plugin.hpp"
#include "model/layout.hpp"
#include "text/input_error.hpp"

namespace adm1::core {
namespace {

namespace m = model;
using formats::BlockEntry;
using formats::BlockParameter;
using formats::DiagramDescription;
using formats::PortRange;
using formats::WireEntry;
using text::InputError;

// The width of one liquid stream. Feeds, shares and mixer inputs are all cut to this many
// elements, so a digester's further outputs do not travel to the next stage.
constexpr std::size_t kStream = m::influent::kCount;

// The end is exclusive: first 10 and width 5 cover elements 10 to 14, with end 15.
PortRange range(std::string node, std::size_t first, std::size_t width) {
  return PortRange{.node = std::move(node), .first = first, .end = first + width};
}

void connect(DiagramDescription& d, PortRange from, PortRange to) {
  d.wires.push_back(WireEntry{.from = std::move(from), .to = std::move(to), .line = 0});
}

// The dot is the separator that resolve later splits on to find the stage again.
std::string table(const std::string& stage, std::string_view name) {
  return fmt::format("{}.{}", stage, name);
}

// The stream a feed takes: the influent or a stage's first elements, times
// its share through a flow_share block when it takes less than the whole.
PortRange feed_stream(DiagramDescription& d, const std::string& stage, std::size_t k,
                      const scenarios::Feed& feed) {
  PortRange whole = range(feed.from, 0, kStream);
  // The comparison is exact, so any share other than 1.0, however close, gets its own block.
  if (feed.share == 1.0) return whole;
  // Labels count from one while k counts from zero, so the first feed of stage primary is
  // primary.share_1. Using the feed's position keeps the labels of one stage distinct.
  const std::string label = fmt::format("{}.share_{}", stage, k + 1);
  d.blocks.push_back(BlockEntry{.name = label,
                                .plugin = "flow_share",
                                .parameters = {std::vector<double>{feed.share}},
                                .line = 0});
  connect(d, std::move(whole), range(label, 0, kStream));
  return range(label, 0, kStream);
}

// Adds the digester, then whatever feeds it, then the solver loops its formulation needs. Wires
// may name blocks in either direction here, since nothing is looked up until the whole description
// is built.
void add_stage(DiagramDescription& d, const scenarios::Stage& s) {
  const FormulationTraits& f = formulation(s.scenario.run.model);
  // The order of these three parameters matters twice: the plug-in receives them by position, and
  // stage_of reads the same positions back as start state, parameters and volumes.
  d.blocks.push_back(BlockEntry{.name = s.name,
                                .plugin = std::string(f.digester),
                                .parameters = {table(s.name, "initial_state"),
                                               table(s.name, "parameters"),
                                               table(s.name, "volumes")},
                                .line = 0});
  // A single feed is wired straight to the digester, so no mixer block is made for it.
  if (s.feeds.size() == 1) {
    connect(d, feed_stream(d, s.name, 0, s.feeds.front()), range(s.name, 0, kStream));
  } else {
    const std::string mixer = fmt::format("{}.mixer", s.name);
    // The mixer's one parameter is its number of feeds.
    d.blocks.push_back(BlockEntry{
        .name = mixer,
        .plugin = "stream_mixer",
        .parameters = {std::vector<double>{static_cast<double>(s.feeds.size())}},
        .line = 0});
    for (std::size_t k = 0; k < s.feeds.size(); ++k) {
      // Feed k fills the k-th stretch of the mixer's input, so the third feed (k = 2) starts at
      // element 2 * kStream and ends just before 3 * kStream.
      connect(d, feed_stream(d, s.name, k, s.feeds[k]), range(mixer, k * kStream, kStream));
    }
    connect(d, range(mixer, 0, kStream), range(s.name, 0, kStream));
  }
  const scenarios::Formulation model = s.scenario.run.model;
  // Both DAE formulations take their acid-base values from a solver block; the one that also
  // solves for hydrogen gets a second block further down.
  if (model == scenarios::Formulation::dae_ph || model == scenarios::Formulation::dae_ph_h2) {
    const std::string solver = fmt::format("{}.acid_base_solver", s.name);
    d.blocks.push_back(BlockEntry{
        .name = solver,
        .plugin = "acid_base_solver",
        .parameters = {table(s.name, "acid_base_start"), table(s.name, "parameters")},
        .line = 0});
    // These two wires close a loop: the solver reads the digester's effluent, and its results
    // return to the digester's inputs from S_H_ion on.
    connect(d, range(s.name, 0, m::kEffluentWidth), range(solver, 0, m::kEffluentWidth));
    connect(d, range(solver, 0, m::acid_base::kCount),
            range(s.name, m::algebraic::S_H_ion, m::acid_base::kCount));
  }
  if (model == scenarios::Formulation::dae_ph_h2) {
    const std::string solver = fmt::format("{}.hydrogen_solver", s.name);
    d.blocks.push_back(BlockEntry{.name = solver,
                                  .plugin = "hydrogen_solver",
                                  .parameters = {table(s.name, "hydrogen_start"),
                                                 table(s.name, "parameters"),
                                                 table(s.name, "volumes")},
                                  .line = 0});
    // The hydrogen loop has the same shape but reads kEffluentWidthH2 elements, and its result
    // enters the digester at the S_h2 input.
    connect(d, range(s.name, 0, m::kEffluentWidthH2), range(solver, 0, m::kEffluentWidthH2));
    connect(d, range(solver, 0, m::hydrogen::kCount),
            range(s.name, m::algebraic::S_h2, m::hydrogen::kCount));
  }
}

template <std::size_t N>
std::vector<double> values(const std::array<double, N>& a) {
  return {a.begin(), a.end()};
}

// The vector a table name stands for, or nothing for an unknown name.
std::optional<std::vector<double>> table_values(const scenarios::Scenario& s,
                                                std::string_view name) {
  if (name == "initial_state") return values(s.initial_state);
  if (name == "parameters") return values(s.parameters);
  if (name == "volumes") return values(s.volumes);
  if (name == "acid_base_start") return values(s.acid_base_start);
  if (name == "hydrogen_start") return values(s.hydrogen_start);
  return std::nullopt;
}

constexpr std::string_view kTables =
    "initial_state, parameters, volumes, acid_base_start, hydrogen_start";

// Holds what is shared while one description is built. It keeps references and a view rather than
// copies, so the diagram, tables, plug-in directory and display name must outlive it.
class Builder {
 public:
  Builder(host::Diagram& diagram, std::string_view display_name,
          const scenarios::Flowsheet& tables, const std::filesystem::path& plugin_dir,
          host::PluginCache* plugins)
      : diagram_(diagram),
        name_(display_name),
        tables_(tables),
        plugin_dir_(plugin_dir),
        plugins_(plugins) {}

  std::vector<StageBlock> build(const DiagramDescription& d, host::Source influent) {
    // The label and width are saved before the source is moved into the diagram, because wires are
    // later matched against them.
    influent_label_ = influent.label;
    influent_width_ = influent.width;
    diagram_.add_source(std::move(influent));
    std::vector<StageBlock> stages;
    for (const BlockEntry& b : d.blocks) {
      if (auto stage = add_block(b)) stages.push_back(std::move(*stage));
    }
    // Wires wait until all blocks are in, so a wire may close a loop or name a block listed after
    // its partner.
    for (const WireEntry& w : d.wires) add_wire(w);
    return stages;
  }

 private:
  [[nodiscard]] std::string at(std::size_t line) const {
    if (name_.empty()) return "diagram: ";
    return line > 0 ? fmt::format("{}:{}: ", name_, line) : fmt::format("{}: ", name_);
  }

  // Literal numbers are returned as they stand. A name is split at its last dot into stage and
  // table, and without a stage it refers to the plant's tables.
  [[nodiscard]] std::vector<double> resolve(const BlockEntry& b, std::size_t k) const {
    const BlockParameter& p = b.parameters[k];
    if (const auto* numbers = std::get_if<std::vector<double>>(&p)) return *numbers;
    const std::string& ref = std::get<std::string>(p);
    // Searching from the right keeps dots inside a stage name: "a.b.volumes" means table volumes
    // of stage "a.b".
    const std::size_t dot = ref.rfind('.');
    const std::string stage = dot == std::string::npos ? "" : ref.substr(0, dot);
    const std::string name = dot == std::string::npos ? ref : ref.substr(dot + 1);
    const scenarios::Scenario* s = &tables_.plant;
    if (!stage.empty()) {
      const auto i = scenarios::stage_index(tables_, stage);
      if (!i) {
        std::string names;
        for (const scenarios::Stage& st : tables_.stages) {
          fmt::format_to(std::back_inserter(names), " '{}'", st.name);
        }
        throw InputError(fmt::format(
            "{}[[blocks]] '{}' parameter {} = '{}': the scenario has no digester '{}'{}{}",
            at(b.line), b.name, k, ref, stage, names.empty() ? "" : "; its digesters are", names));
      }
      s = &tables_.stages[*i].scenario;
    }
    auto v = table_values(*s, name);
    if (!v) {
      throw InputError(fmt::format(
          "{}[[blocks]] '{}' parameter {} = '{}': no such table; the tables are {}, alone for the "
          "plant's or as STAGE.TABLE for a digester's",
          at(b.line), b.name, k, ref, kTables));
    }
    return std::move(*v);
  }

  // Resolves the parameters, loads the plug-in and adds the block, then returns a stage when the
  // plug-in is a digester.
  std::optional<StageBlock> add_block(const BlockEntry& b) {
    std::vector<mxArray> params;
    // The values are kept a second time because params is moved into the diagram, while stage_of
    // still needs them afterwards.
    std::vector<std::vector<double>> resolved;
    for (std::size_t k = 0; k < b.parameters.size(); ++k) {
      resolved.push_back(resolve(b, k));
      params.emplace_back(resolved.back());
    }
    try {
      auto plugin = host::load_plugin(plugins_, plugin_dir_, b.plugin);
      diagram_.add_block(b.name, std::move(plugin), std::move(params));
    } catch (const InputError&) {
      throw;
    } catch (const std::exception& e) {
      throw InputError(fmt::format("{}[[blocks]] '{}' (plug-in {}): {}", at(b.line), b.name,
                                   b.plugin, e.what()));
    }
    return stage_of(b, resolved);
  }

  // A block of a digester plug-in is a stage, reported with its own values.
  [[nodiscard]] std::optional<StageBlock> stage_of(
      const BlockEntry& b, const std::vector<std::vector<double>>& params) const {
    // The plug-in name decides the formulation, and the first model whose digester matches is
    // taken.
    for (const auto& [model, name] : scenarios::kModelNames) {
      if (formulation(model).digester != b.plugin) continue;
      // Starting from the plant's scenario supplies everything the block's parameters do not
      // cover.
      StageBlock stage{.label = b.name, .model = model, .scenario = tables_.plant};
      stage.scenario.run.model = model;
      const auto fill = [&](auto& target, std::size_t k) {
        // A missing or too short vector leaves the plant's values in place, and a longer one is
        // cut to the target's size.
        if (k < params.size() && params[k].size() >= target.size()) {
          std::copy_n(params[k].begin(), target.size(), target.begin());
        }
      };
      fill(stage.scenario.initial_state, 0);
      fill(stage.scenario.parameters, 1);
      fill(stage.scenario.volumes, 2);
      return stage;
    }
    return std::nullopt;
  }

  // The width of a node's port, for the checks of a wire's range.
  [[nodiscard]] std::size_t port_width(const WireEntry& w, const PortRange& r, bool output) const {
    const std::string side = output ? "from" : "to";
    // The influent is matched by its saved label before the blocks are searched, and it can only
    // be the sending end of a wire.
    if (r.node == influent_label_) {
      if (!output) {
        throw InputError(fmt::format("{}[[wires]] to = '{}': '{}' is a source, which has no input",
                                     at(w.line), formats::port_range_text(r), r.node));
      }
      return influent_width_;
    }
    const auto& labels = diagram_.block_labels();
    // The label is confirmed here so that an unknown node is reported with the list of known ones
    // before the block is fetched.
    if (std::find(labels.begin(), labels.end(), r.node) == labels.end()) {
      std::string names = fmt::format(" '{}'", influent_label_);
      for (const std::string& l : labels) fmt::format_to(std::back_inserter(names), " '{}'", l);
      throw InputError(
          fmt::format("{}[[wires]] {} = '{}': no block or source '{}'; the nodes are{}", at(w.line),
                      side, formats::port_range_text(r), r.node, names));
    }
    const SimSizes& sizes = diagram_.block(r.node).sizes();
    return static_cast<std::size_t>(output ? sizes.output_width : sizes.input_width);
  }

  // Checks both ends against their ports first and compares their lengths after, so a range that
  // overruns is reported as such and not as a mismatch.
  void add_wire(const WireEntry& w) {
    const std::size_t from_width = port_width(w, w.from, true);
    const std::size_t to_width = port_width(w, w.to, false);
    const auto check = [&](const PortRange& r, std::size_t width, const char* side,
                           const char* port) {
      // A range without an end runs to the end of the port and so passes. Elements count from 0,
      // so on a port of width 10 a range ending at 12 is reported for element 10, the first one
      // beyond.
      const std::size_t end = r.end.value_or(width);
      if (end <= width) return;
      const std::string plugin = r.node == influent_label_
                                     ? "source"
                                     : fmt::format("plug-in {}", diagram_.block(r.node).name());
      throw InputError(fmt::format(
          "{}[[wires]] {} = '{}': element {} is beyond the {} of '{}' ({}), which declares {} "
          "elements, 0 to {}",
          at(w.line), side, formats::port_range_text(r), width, port, r.node, plugin, width,
          width == 0 ? 0 : width - 1));
    };
    check(w.from, from_width, "from", "output port");
    check(w.to, to_width, "to", "input port");
    // Open bounds become the port's own: on an output of width 30, a range from element 10 with no
    // end carries 20 elements, and the other end must take 20 as well.
    const std::size_t from_first = w.from.first.value_or(0);
    const std::size_t to_first = w.to.first.value_or(0);
    const std::size_t from_n = w.from.end.value_or(from_width) - from_first;
    const std::size_t to_n = w.to.end.value_or(to_width) - to_first;
    if (from_n != to_n) {
      throw InputError(fmt::format(
          "{}[[wires]] from = '{}' carries {} elements, to = '{}' takes {}", at(w.line),
          formats::port_range_text(w.from), from_n, formats::port_range_text(w.to), to_n));
    }
    diagram_.connect(host::Wire{.from = w.from.node,
                                .from_element = from_first,
                                .to = w.to.node,
                                .to_element = to_first,
                                .width = from_n});
  }

  host::Diagram& diagram_;
  std::string_view name_;
  const scenarios::Flowsheet& tables_;
  const std::filesystem::path& plugin_dir_;
  host::PluginCache* plugins_;
  std::string influent_label_;
  std::size_t influent_width_ = 0;
};

}  // namespace

DiagramDescription flowsheet_diagram(const scenarios::Flowsheet& f) {
  DiagramDescription d;
  // Stages are added in the order feed_order gives, not the order they are stored in, and the
  // stage blocks returned by build_diagram later follow this order.
  for (const std::size_t i : scenarios::feed_order(f)) add_stage(d, f.stages[i]);
  return d;
}

std::vector<StageBlock> build_diagram(host::Diagram& diagram, const DiagramDescription& description,
                                      std::string_view display_name,
                                      const scenarios::Flowsheet& tables, host::Source influent,
                                      const std::filesystem::path& plugin_dir,
                                      host::PluginCache* plugins) {
  return Builder(diagram, display_name, tables, plugin_dir, plugins)
      .build(description, std::move(influent));
}

}  // namespace adm1::core
