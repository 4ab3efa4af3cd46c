// A block diagram: block instances, signal sources and the wires between their
// output and input elements. The diagram knows nothing of digesters; it drives
// any block that honours the host contract.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/block_instance.hpp"

namespace adm1::host {

// A signal that is a function of time alone, e.g. an influent. It writes
// `width` values for time t. Breakpoints are times the integrator must stop
// at, so that no change of the signal is stepped over; the integrator also
// restarts there, so that its history does not straddle the change.
//
// At a breakpoint a source may jump: `values` there gives the value from the
// breakpoint on. The step that ends on a breakpoint sees the source just
// before it (at the nearest time below), the restart the new value.
struct Source {
  std::string label;
  std::size_t width = 0;
  std::function<void(double t, std::span<double> out)> values;
  std::vector<double> breakpoints;
};

// Output elements [from_element, from_element + width) of node `from` feed
// input elements [to_element, to_element + width) of block `to`.
struct Wire {
  std::string from;
  std::size_t from_element = 0;
  std::string to;
  std::size_t to_element = 0;
  std::size_t width = 0;
};

// "wire X[0..40) -> Y[33..73)", the form every wire takes in messages.
std::string describe(const Wire& wire);

class Diagram {
 public:
  // Labels name nodes in wires and messages; they must be non-empty and
  // unique among blocks and sources. Both throw std::runtime_error otherwise
  // (add_block also when the block refuses its parameters).
  BlockInstance& add_block(std::string label, std::shared_ptr<const Plugin> plugin,
                           std::vector<mxArray> params);
  void add_source(Source source);
  // Wires are checked when the diagram is compiled for a run, so that nodes
  // and wires may be added in any order.
  void connect(Wire wire);

  // Throws std::runtime_error naming the label when there is no such block.
  [[nodiscard]] BlockInstance& block(const std::string& label);
  [[nodiscard]] bool has_node(const std::string& label) const;
  [[nodiscard]] const std::vector<std::string>& block_labels() const { return block_labels_; }

  // Internal access for the simulator.
  struct Parts {
    std::vector<std::string>& block_labels;
    std::vector<std::unique_ptr<BlockInstance>>& blocks;
    std::vector<Source>& sources;
    std::vector<Wire>& wires;
  };
  Parts parts() { return {block_labels_, blocks_, sources_, wires_}; }

 private:
  void check_new_label(const std::string& label) const;

  std::vector<std::string> block_labels_;
  std::vector<std::unique_ptr<BlockInstance>> blocks_;
  std::vector<Source> sources_;
  std::vector<Wire> wires_;
};

}  // namespace adm1::host
