#include "host/schedule.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <map>
#include <stdexcept>

#include "host/finite_scan.hpp"
#include "host/text.hpp"

namespace adm1::host {
namespace {

struct Node {
  bool is_source = false;
  std::size_t index = 0;
};

using NodeTable = std::map<std::string, Node, std::less<>>;

// What a block declares that this host cannot run, found before any block
// sees its initial conditions.
void check_declaration(const std::string& label, const BlockInstance& block) {
  const SimSizes& s = block.sizes();
  const std::string where = fmt::format("block {} ({})", label, block.name());
  const bool continuous = block.sample_period() == CONTINUOUS_SAMPLE_TIME;
  const bool inherited = block.sample_period() == INHERITED_SAMPLE_TIME;
  if ((!continuous && !inherited) || block.sample_offset() != 0.0) {
    throw std::runtime_error(
        fmt::format("{}: sample time {} with offset {} is not supported; this host runs "
                    "continuous (0) and inherited (-1) sample times with offset 0",
                    where, number(block.sample_period()), number(block.sample_offset())));
  }
  if (s.num_cont_states > 0 && !block.has_derivatives()) {
    throw std::runtime_error(
        fmt::format("{}: declares {} continuous states but has no derivatives callback", where,
                    s.num_cont_states));
  }
  // A level-1 update receives one state array; this host hands it the
  // continuous states only, so discrete states there would be lost.
  if (block.table().level == 1 && s.num_disc_states > 0) {
    throw std::runtime_error(
        fmt::format("{}: level-1 blocks with discrete states are not supported", where));
  }
}

std::size_t output_width(const Diagram::Parts& parts, const Node& node) {
  if (node.is_source) return parts.sources[node.index].width;
  return static_cast<std::size_t>(parts.blocks[node.index]->sizes().output_width);
}

// Marks which wire drives each input element of each block.
std::vector<std::vector<const Wire*>> trace_wires(const Diagram::Parts& parts,
                                                  const NodeTable& nodes) {
  std::vector<std::vector<const Wire*>> drivers;
  for (const auto& block : parts.blocks) {
    drivers.emplace_back(static_cast<std::size_t>(block->sizes().input_width), nullptr);
  }
  for (const Wire& wire : parts.wires) {
    const std::string what = describe(wire);
    if (wire.width == 0) throw std::runtime_error(fmt::format("{}: carries no elements", what));
    const auto from = nodes.find(wire.from);
    if (from == nodes.end()) {
      throw std::runtime_error(fmt::format("{}: there is no node {}", what, wire.from));
    }
    const auto to = nodes.find(wire.to);
    if (to == nodes.end()) {
      throw std::runtime_error(fmt::format("{}: there is no node {}", what, wire.to));
    }
    if (to->second.is_source) {
      throw std::runtime_error(fmt::format("{}: {} is a source and has no input", what, wire.to));
    }
    const std::size_t from_width = output_width(parts, from->second);
    if (wire.from_element + wire.width > from_width) {
      throw std::runtime_error(
          fmt::format("{}: {}'s output port has {} elements", what, wire.from, from_width));
    }
    std::vector<const Wire*>& inputs = drivers[to->second.index];
    if (wire.to_element + wire.width > inputs.size()) {
      throw std::runtime_error(
          fmt::format("{}: {}'s input port has {} elements", what, wire.to, inputs.size()));
    }
    for (std::size_t i = wire.to_element; i < wire.to_element + wire.width; ++i) {
      if (inputs[i] != nullptr) {
        throw std::runtime_error(
            fmt::format("block {}: input element {} is driven twice, by {} and by {}", wire.to, i,
                        describe(*inputs[i]), what));
      }
      inputs[i] = &wire;
    }
  }
  return drivers;
}

void check_connected(const std::string& label, const std::vector<const Wire*>& inputs) {
  const auto first = std::find(inputs.begin(), inputs.end(), nullptr);
  if (first == inputs.end()) return;
  const auto end = std::find_if(first, inputs.end(), [](const Wire* w) { return w != nullptr; });
  const auto begin_index = static_cast<std::size_t>(first - inputs.begin());
  const auto end_index = static_cast<std::size_t>(end - inputs.begin());
  const std::string elements =
      end_index - begin_index == 1
          ? fmt::format("input element {} is", begin_index)
          : fmt::format("input elements {} are", element_range(begin_index, end_index));
  throw std::runtime_error(fmt::format("block {}: {} not connected", label, elements));
}

// Orders the blocks so that each block with direct feedthrough comes after
// every block that drives it; blocks without it only read their states in
// their outputs and go first. A cycle among feedthrough blocks has no such
// order: it is an algebraic loop, refused with the blocks on it.
class CallingOrder {
 public:
  CallingOrder(const Diagram::Parts& parts, const NodeTable& nodes) : parts_(parts) {
    const std::size_t n = parts.blocks.size();
    feeders_.resize(n);
    for (const Wire& wire : parts.wires) {
      const Node from = nodes.at(wire.from);
      if (from.is_source) continue;
      std::vector<std::size_t>& f = feeders_[nodes.at(wire.to).index];
      if (std::find(f.begin(), f.end(), from.index) == f.end()) f.push_back(from.index);
    }
    marks_.assign(n, Mark::unvisited);
    for (std::size_t b = 0; b < n; ++b) {
      if (!feedthrough(b)) {
        marks_[b] = Mark::done;
        order_.push_back(b);
      }
    }
    for (std::size_t b = 0; b < n; ++b) {
      if (marks_[b] == Mark::unvisited) visit(b);
    }
  }

  [[nodiscard]] const std::vector<std::size_t>& order() const { return order_; }

 private:
  enum class Mark { unvisited, active, done };

  [[nodiscard]] bool feedthrough(std::size_t b) const {
    return parts_.blocks[b]->direct_feedthrough();
  }

  void visit(std::size_t b) {
    marks_[b] = Mark::active;
    path_.push_back(b);
    for (const std::size_t feeder : feeders_[b]) {
      if (marks_[feeder] == Mark::active) refuse_loop(feeder);
      if (marks_[feeder] == Mark::unvisited) visit(feeder);
    }
    path_.pop_back();
    marks_[b] = Mark::done;
    order_.push_back(b);
  }

  // The path runs against the signal (each block is fed by the next), so the
  // loop is told backwards, starting from the block added first.
  [[noreturn]] void refuse_loop(std::size_t closing) const {
    std::vector<std::size_t> loop(path_.rbegin(),
                                  std::find(path_.rbegin(), path_.rend(), closing) + 1);
    std::rotate(loop.begin(), std::min_element(loop.begin(), loop.end()), loop.end());
    std::string text;
    for (const std::size_t b : loop) {
      fmt::format_to(std::back_inserter(text), "{} -> ", parts_.block_labels[b]);
    }
    throw std::runtime_error(
        fmt::format("algebraic loop: {}{} (every block on it has direct feedthrough)", text,
                    parts_.block_labels[loop.front()]));
  }

  const Diagram::Parts& parts_;
  std::vector<std::vector<std::size_t>> feeders_;
  std::vector<Mark> marks_;
  std::vector<std::size_t> path_;
  std::vector<std::size_t> order_;
};

// See Schedule::jacobian_unavailable(). The calling order puts every
// feedthrough block after its drivers, so one pass in that order finds, for
// every block, the blocks with continuous states its outputs depend on.
//
// States coupled through wires in one direction only (a chain of units, each
// fed by those before it) leave the diagram's Jacobian block lower
// triangular. The blocks' own Jacobians, its diagonal blocks, then make a
// Newton matrix whose iteration still converges (the error it leaves is
// nilpotent, and small at steps short against the units' time constants),
// so only couplings that close a cycle are refused; `dropped` says whether
// terms were left out.
std::optional<std::string> find_jacobian_gap(const Diagram::Parts& parts, const NodeTable& nodes,
                                             const std::vector<std::size_t>& order,
                                             bool& dropped) {
  dropped = false;
  const std::size_t n = parts.blocks.size();
  const auto continuous = [&](std::size_t b) {
    return parts.blocks[b]->sizes().num_cont_states > 0;
  };
  const auto where = [&](std::size_t b) {
    return fmt::format("block {} ({})", parts.block_labels[b], parts.blocks[b]->name());
  };
  for (const std::size_t b : order) {
    if (continuous(b) && !parts.blocks[b]->offers_jacobian()) {
      return fmt::format("{} offers none", where(b));
    }
  }
  // depends[b][c]: the outputs of b depend on the continuous states of c.
  std::vector<std::vector<bool>> depends(n, std::vector<bool>(n, false));
  for (const std::size_t b : order) {
    if (continuous(b)) depends[b][b] = true;
    if (!parts.blocks[b]->direct_feedthrough()) continue;
    for (const Wire& wire : parts.wires) {
      const Node from = nodes.at(wire.from);
      if (wire.to != parts.block_labels[b] || from.is_source) continue;
      for (std::size_t c = 0; c < n; ++c) {
        if (depends[from.index][c]) depends[b][c] = true;
      }
    }
  }
  // coupled[c][d]: the states of c enter the derivatives of d through a wire.
  std::vector<std::vector<bool>> coupled(n, std::vector<bool>(n, false));
  std::vector<const Wire*> by_wire(n * n, nullptr);
  for (const Wire& wire : parts.wires) {
    const Node from = nodes.at(wire.from);
    const std::size_t to = nodes.at(wire.to).index;
    if (from.is_source || !continuous(to)) continue;
    for (std::size_t c = 0; c < n; ++c) {
      if (!depends[from.index][c]) continue;
      coupled[c][to] = true;
      dropped = true;
      if (by_wire[c * n + to] == nullptr) by_wire[c * n + to] = &wire;
    }
  }
  // A coupling back from d to c closes a cycle; the transitive closure finds
  // one through any number of blocks.
  for (std::size_t k = 0; k < n; ++k) {
    for (std::size_t i = 0; i < n; ++i) {
      if (!coupled[i][k]) continue;
      for (std::size_t j = 0; j < n; ++j) {
        if (coupled[k][j]) coupled[i][j] = true;
      }
    }
  }
  for (std::size_t c = 0; c < n; ++c) {
    if (!coupled[c][c]) continue;
    for (std::size_t d = 0; d < n; ++d) {
      if (by_wire[c * n + d] != nullptr && coupled[d][c]) {
        return fmt::format(
            "{} carries continuous states into {}, which feed back into {}: a term no block's "
            "Jacobian holds",
            describe(*by_wire[c * n + d]), where(d), where(c));
      }
    }
  }
  return std::nullopt;
}

std::optional<std::string> first_non_finite(const std::string& label, VectorKind vector,
                                            std::span<const double> values, double t,
                                            const decltype(Watch::element_name)& names) {
  if (all_finite(values)) return std::nullopt;  // the usual answer, in one pass
  const auto bad =
      std::find_if(values.begin(), values.end(), [](double v) { return !std::isfinite(v); });
  if (bad == values.end()) return std::nullopt;
  const auto index = static_cast<std::size_t>(bad - values.begin());
  std::string name = names ? names(label, vector, index) : std::string();
  if (name.empty()) name = std::to_string(index);
  return fmt::format("block {}: {} {} is {} at t = {}", label, vector_text(vector), name,
                     number(*bad), number(t));
}

// See ScheduledBlock::feeds_derivatives. A block's need comes from the blocks
// it drives, and the feedthrough ones among them come after it in calling
// order, so one pass against that order settles every block.
void mark_feeds_derivatives(const Diagram::Parts& parts, const NodeTable& nodes,
                            const std::vector<std::size_t>& calling,
                            std::vector<ScheduledBlock>& order) {
  std::vector<std::size_t> position(parts.blocks.size());
  for (std::size_t k = 0; k < calling.size(); ++k) position[calling[k]] = k;
  for (std::size_t k = order.size(); k-- > 0;) {
    const std::string& label = order[k].label;
    for (const Wire& wire : parts.wires) {
      if (wire.from != label) continue;
      const Node to = nodes.at(wire.to);
      const ScheduledBlock& reader = order[position[to.index]];
      const BlockInstance& instance = *reader.instance;
      if (instance.sizes().num_cont_states > 0 ||
          (instance.direct_feedthrough() && reader.feeds_derivatives)) {
        order[k].feeds_derivatives = true;
      }
    }
  }
}

void gather(const ScheduledBlock& b) {
  const std::span<double> input = b.instance->input();
  for (const InputSegment& s : b.inputs) {
    std::copy_n(s.from, s.width, input.begin() + static_cast<std::ptrdiff_t>(s.to_element));
  }
}

}  // namespace

Schedule::Schedule(Diagram& diagram) {
  const Diagram::Parts parts = diagram.parts();
  NodeTable nodes;
  for (std::size_t i = 0; i < parts.sources.size(); ++i) {
    nodes.emplace(parts.sources[i].label, Node{.is_source = true, .index = i});
  }
  for (std::size_t i = 0; i < parts.blocks.size(); ++i) {
    nodes.emplace(parts.block_labels[i], Node{.is_source = false, .index = i});
    check_declaration(parts.block_labels[i], *parts.blocks[i]);
  }
  for (const Source& source : parts.sources) {
    sources_.push_back(SourceSlot{.source = &source, .values = std::vector<double>(source.width)});
  }

  const auto drivers = trace_wires(parts, nodes);
  for (std::size_t i = 0; i < parts.blocks.size(); ++i) {
    check_connected(parts.block_labels[i], drivers[i]);
  }

  // Every rate this host runs is continuous, so an inherited sample time
  // resolves to continuous whatever drives it: continuous blocks, sources
  // (functions of continuous time) or other inherited blocks resolved alike.
  // Inherited blocks thus update at every major step of the integrator.
  const CallingOrder calling(parts, nodes);
  for (const std::size_t b : calling.order()) {
    BlockInstance& instance = *parts.blocks[b];
    ScheduledBlock scheduled{
        .label = parts.block_labels[b],
        .instance = &instance,
        .inputs = {},
        .state_offset = continuous_size_,
        .period = CONTINUOUS_SAMPLE_TIME,
        .inherited = instance.sample_period() == INHERITED_SAMPLE_TIME,
        .updates = instance.sizes().num_disc_states > 0 && instance.has_update()};
    for (const Wire& wire : parts.wires) {
      if (wire.to != scheduled.label) continue;
      const Node from = nodes.at(wire.from);
      const double* origin = from.is_source ? sources_[from.index].values.data()
                                            : parts.blocks[from.index]->output().data();
      scheduled.inputs.push_back(InputSegment{
          .from = origin + wire.from_element, .to_element = wire.to_element, .width = wire.width});
    }
    continuous_size_ += static_cast<std::size_t>(instance.sizes().num_cont_states);
    order_.push_back(std::move(scheduled));
  }
  mark_feeds_derivatives(parts, nodes, calling.order(), order_);
  jacobian_unavailable_ =
      find_jacobian_gap(parts, nodes, calling.order(), jacobian_couplings_dropped_);
}

std::vector<double> Schedule::breakpoints() const {
  std::vector<double> all;
  for (const SourceSlot& slot : sources_) {
    all.insert(all.end(), slot.source->breakpoints.begin(), slot.source->breakpoints.end());
  }
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  return all;
}

std::string Schedule::breakpoint_source(double t) const {
  std::string label = "source";
  double nearest = std::numeric_limits<double>::infinity();
  for (const SourceSlot& slot : sources_) {
    for (const double b : slot.source->breakpoints) {
      if (std::abs(b - t) < nearest) {
        nearest = std::abs(b - t);
        label = slot.source->label;
      }
    }
  }
  return label;
}

void Schedule::bind_continuous(double* states, double* derivatives) {
  for (ScheduledBlock& b : order_) {
    if (b.instance->sizes().num_cont_states == 0) continue;
    const auto offset = static_cast<std::ptrdiff_t>(b.state_offset);
    b.instance->bind_continuous(states + offset, derivatives + offset);
  }
}

void Schedule::release_continuous() {
  for (ScheduledBlock& b : order_) b.instance->release_continuous();
}

void Schedule::initialize_conditions() {
  for (ScheduledBlock& b : order_) b.instance->initialize_conditions();
}

void Schedule::outputs_pass(double t, bool before_jump) {
  const double source_time = before_jump ? std::nextafter(t, -INFINITY) : t;
  for (SourceSlot& slot : sources_) slot.source->values(source_time, slot.values);
  for (ScheduledBlock& b : order_) {
    gather(b);
    b.instance->outputs(t);
  }
}

void Schedule::trial_outputs_pass(double t, bool before_jump) {
  const double source_time = before_jump ? std::nextafter(t, -INFINITY) : t;
  for (SourceSlot& slot : sources_) slot.source->values(source_time, slot.values);
  for (ScheduledBlock& b : order_) {
    if (!b.feeds_derivatives) continue;
    gather(b);
    b.instance->outputs(t);
  }
}

// Blocks without feedthrough gathered their inputs before their drivers had
// written outputs, so every block gathers again before it integrates.
void Schedule::derivatives_pass(double t) {
  for (ScheduledBlock& b : order_) {
    if (b.instance->sizes().num_cont_states == 0) continue;
    gather(b);
    b.instance->derivatives(t);
  }
}

void Schedule::jacobian_pass(double t) {
  for (ScheduledBlock& b : order_) {
    if (b.instance->sizes().num_cont_states == 0) continue;
    gather(b);
    b.instance->jacobian(t);
  }
}

void Schedule::update_pass(double t) {
  for (ScheduledBlock& b : order_) {
    if (!b.updates) continue;
    gather(b);
    b.instance->update(t);
  }
}

void Schedule::terminate() {
  for (ScheduledBlock& b : order_) b.instance->terminate();
}

std::optional<std::string> Schedule::non_finite_continuous(double t) const {
  for (const ScheduledBlock& b : order_) {
    if (auto bad = first_non_finite(b.label, VectorKind::continuous_state,
                                    b.instance->cont_states(), t, names_)) {
      return bad;
    }
  }
  return std::nullopt;
}

std::optional<std::string> Schedule::non_finite_derivative(double t) const {
  for (const ScheduledBlock& b : order_) {
    if (auto bad = first_non_finite(b.label, VectorKind::derivative, b.instance->derivatives_view(),
                                    t, names_)) {
      return bad;
    }
  }
  return std::nullopt;
}

std::optional<std::string> Schedule::non_finite_discrete(double t) const {
  for (const ScheduledBlock& b : order_) {
    if (auto bad = first_non_finite(b.label, VectorKind::discrete_state, b.instance->disc_states(),
                                    t, names_)) {
      return bad;
    }
  }
  return std::nullopt;
}

}  // namespace adm1::host
