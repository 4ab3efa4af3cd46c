/*
 * Builds up a diagram node by node: blocks and sources pass their checks as they are added, while
 * wires are stored as given. Block labels and instances sit in two parallel lists, matched by
 * position, and blocks and sources share one set of labels, so a lookup by label has at most one
 * answer.
 */
#include "host/diagram.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "host/text.hpp"

namespace adm1::host {
std::string describe(const Wire& wire) {
  return fmt::format("wire {}{} -> {}{}", wire.from,
                     element_range(wire.from_element, wire.from_element + wire.width), wire.to,
                     element_range(wire.to_element, wire.to_element + wire.width));
}

void Diagram::check_new_label(const std::string& label) const {
  if (label.empty()) throw std::runtime_error("diagram: a node needs a non-empty label");
  if (has_node(label)) throw std::runtime_error(fmt::format("diagram: duplicate label {}", label));
}

bool Diagram::has_node(const std::string& label) const {
  const auto is_source = [&](const Source& s) { return s.label == label; };
  return std::find(block_labels_.begin(), block_labels_.end(), label) != block_labels_.end() ||
         std::any_of(sources_.begin(), sources_.end(), is_source);
}

BlockInstance& Diagram::add_block(std::string label, std::shared_ptr<const Plugin> plugin,
                                  std::vector<mxArray> params) {
  check_new_label(label);
  if (plugin == nullptr) {
    throw std::runtime_error(fmt::format("diagram: block {} has no plug-in", label));
  }
  // Built before either list is touched, so a block that refuses its parameters throws and leaves
  // the diagram as it was.
  auto instance = std::make_unique<BlockInstance>(std::move(plugin), std::move(params));
  blocks_.push_back(std::move(instance));
  block_labels_.push_back(std::move(label));
  // The instance lives on the heap, so this reference stays valid when later blocks make the list
  // grow.
  return *blocks_.back();
}

void Diagram::add_source(Source source) {
  check_new_label(source.label);
  if (!source.values) {
    throw std::runtime_error(fmt::format("diagram: source {} has no value function", source.label));
  }
  for (const double t : source.breakpoints) {
    if (!std::isfinite(t)) {
      throw std::runtime_error(
          fmt::format("diagram: source {} has a breakpoint at t = {}", source.label, number(t)));
    }
  }
  sources_.push_back(std::move(source));
}

void Diagram::connect(Wire wire) { wires_.push_back(std::move(wire)); }

BlockInstance& Diagram::block(const std::string& label) {
  const auto it = std::find(block_labels_.begin(), block_labels_.end(), label);
  if (it == block_labels_.end()) {
    throw std::runtime_error(fmt::format("diagram: no block named {}", label));
  }
  // The label's position is also the block's: a match at the third label, offset 2, returns
  // blocks_[2].
  return *blocks_[static_cast<std::size_t>(it - block_labels_.begin())];
}

}  // namespace adm1::host
