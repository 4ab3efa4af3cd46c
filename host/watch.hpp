// What a front end adds to a run without the engine knowing what it means:
// a stop request, a check of the recorded outputs and the names of the
// elements of the blocks' vectors in messages. Every part is optional.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace adm1::host {

enum class VectorKind { continuous_state, derivative, discrete_state, output };

// "continuous state", "output", ... as messages say it.
const char* vector_text(VectorKind vector);

struct Watch {
  // Polled once per major step, after the step's sample is handed on: true
  // ends the run there as a failure, "stopped on request".
  std::function<bool()> stop_requested;
  // Checks the probed block's outputs at every major step before they are
  // recorded: a message ends the run there as a failure, without that sample.
  std::function<std::optional<std::string>(double t, std::span<const double> outputs)>
      check_outputs;
  // The name of element `index` of a block's vector, or an empty string for
  // "use the index".
  std::function<std::string(const std::string& block, VectorKind vector, std::size_t index)>
      element_name;
};

}  // namespace adm1::host
