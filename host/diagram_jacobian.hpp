// The diagram's Jacobian made of its blocks' own. Each block's continuous
// states are one contiguous slice of the integrator's vector, so its Jacobian
// is one block on the diagonal; nothing lies off those blocks when the
// schedule finds no wire that couples continuous states across blocks.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "host/csc_arrays.hpp"
#include "host/schedule.hpp"

namespace adm1::host {

class DiagramJacobian {
 public:
  // Expects a schedule whose jacobian_unavailable() is empty.
  explicit DiagramJacobian(const Schedule& schedule);

  // Entries the assembled matrix may need: every block's declared ones and
  // the diagonal.
  [[nodiscard]] std::size_t capacity() const { return capacity_; }

  // Writes the matrix of the blocks' last Jacobian pass. Every diagonal entry
  // is stored, as an explicit zero where a block has none, so that CVODE
  // forms I - gamma J in place and the structure never changes in a run.
  void assemble(const CscArrays& out) const;

  // The first entry of the blocks' last Jacobian pass that is not a finite
  // number, as a message naming the block, the entry and the time.
  [[nodiscard]] std::optional<std::string> non_finite(double t) const;

 private:
  const Schedule& schedule_;
  std::size_t capacity_ = 0;
};

}  // namespace adm1::host
