// One place that calls a bound block's callbacks, whatever its level, so that
// every host (the engine, the Octave adapter, the tests) drives blocks alike.
// The caller sets the context's arrays for the call before invoking.
#pragma once

#include "block_interface/block_table.hpp"

namespace adm1::block_interface {

// The sizes, sample-times and outputs callbacks are called without a null check, so a table must
// supply them at its level. Any level other than 1 is treated as level 2.
inline void invoke_initialize_sizes(const BlockTable& b, SimStruct* S) {
  if (b.level == 1) {
    b.level1.initialize_sizes(S);
  } else {
    b.level2.initialize_sizes(S);
  }
}

inline void invoke_initialize_sample_times(const BlockTable& b, SimStruct* S) {
  if (b.level == 1) {
    b.level1.initialize_sample_times(S);
  } else {
    b.level2.initialize_sample_times(S);
  }
}

// Optional: without the callback the states keep what the caller put there, zeros in the Octave
// adapter.
inline void invoke_initialize_conditions(const BlockTable& b, SimStruct* S) {
  if (b.level == 1) {
    if (b.level1.initialize_conditions != nullptr)
      b.level1.initialize_conditions(S->cont_states, S);
  } else if (b.level2.initialize_conditions != nullptr) {
    b.level2.initialize_conditions(S);
  }
}

inline void invoke_outputs(const BlockTable& b, SimStruct* S) {
  if (b.level == 1) {
    // Level 1 reads the contiguous inputs array, level 2 goes through input_ptrs, so a caller must
    // set both. The task id is 0 because a block has one sample time.
    b.level1.outputs(S->outputs, S->cont_states, S->inputs, S, 0);
  } else {
    b.level2.outputs(S, 0);
  }
}

inline bool has_update(const BlockTable& b) {
  return b.level == 1 ? b.level1.update != nullptr : b.level2.update != nullptr;
}

inline void invoke_update(const BlockTable& b, SimStruct* S) {
  if (b.level == 1) {
    // Level 1 gets the start of the whole state vector, not disc_states: with 2 continuous states
    // and 1 discrete in the Octave adapter's buffer, the discrete one is x[2].
    if (b.level1.update != nullptr) b.level1.update(S->cont_states, S->inputs, S, 0);
  } else if (b.level2.update != nullptr) {
    b.level2.update(S, 0);
  }
}

// Lets a caller tell a block without derivatives from one that computed them, since
// invoke_derivatives then returns silently with the array untouched.
inline bool has_derivatives(const BlockTable& b) {
  return b.level == 1 ? b.level1.derivatives != nullptr : b.level2.derivatives != nullptr;
}

inline void invoke_derivatives(const BlockTable& b, SimStruct* S) {
  if (b.level == 1) {
    if (b.level1.derivatives != nullptr) {
      b.level1.derivatives(S->derivatives, S->cont_states, S->inputs, S, 0);
    }
  } else if (b.level2.derivatives != nullptr) {
    b.level2.derivatives(S);
  }
}

inline bool has_jacobian(const BlockTable& b) {
  return b.level == 1 ? b.level1.jacobian != nullptr : b.level2.jacobian != nullptr;
}

// The caller sets the context's Jacobian arrays first.
inline void invoke_jacobian(const BlockTable& b, SimStruct* S) {
  if (b.level == 1) {
    // No matrix argument is passed: even a level 1 block reaches the Jacobian arrays through S.
    if (b.level1.jacobian != nullptr) b.level1.jacobian(S->cont_states, S->inputs, S, 0);
  } else if (b.level2.jacobian != nullptr) {
    b.level2.jacobian(S);
  }
}

inline void invoke_terminate(const BlockTable& b, SimStruct* S) {
  if (b.level == 1) {
    if (b.level1.terminate != nullptr) b.level1.terminate(S);
  } else if (b.level2.terminate != nullptr) {
    b.level2.terminate(S);
  }
}

}  // namespace adm1::block_interface
