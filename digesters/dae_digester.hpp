// The callbacks of the two level-2 digesters with algebraic chemistry. They
// differ only in their formulation (where a few concentrations come from and
// hence their port widths), so each block file instantiates this template with
// its FormulationTerms and names the block.
#pragma once

#include <string_view>

#include "block_interface/block_table.hpp"
#include "block_interface/simstruc.hpp"
#include "digesters/digester_frame.hpp"
#include "model/derivatives.hpp"
#include "model/effluent.hpp"
#include "model/formulation.hpp"
#include "model/inputs.hpp"

namespace adm1::digesters {

// Adapts the model functions, instantiated for F, to the host's level-2 callbacks. The struct
// holds no data: outputs, derivatives and jacobian read the block parameters again at every call
// and put their results into arrays the host owns. Port widths and the Jacobian's entry count come
// from the same F, so the sizes declared first agree with what the later callbacks write.
template <model::FormulationTerms F>
struct DaeDigester {
  static void initialize_sizes(SimStruct* S) {
    initialize_level2_sizes(S, model::input_width(F), model::effluent_width(F));
    // Runs even if the call above returned early on a wrong parameter count, as it needs only F
    // and no block parameter.
    declare_jacobian<F>(S);
  }

  static void initialize_sample_times(SimStruct* S) { set_continuous_sample_time(S); }

  static void initialize_conditions(SimStruct* S) { copy_initial_state(S, ssGetContStates(S)); }

  static void outputs(SimStruct* S, int_T /*tid*/) {
    const model::Parameters p = read_parameters(S);
    // The wrapper lets the model templates, which digester_ode calls with a plain array, read
    // elements scattered behind one pointer each.
    const model::ElementPointers u(ssGetInputPortRealSignalPtrs(S, kPort));
    model::write_effluent<F>(p, ssGetContStates(S), u, ssGetOutputPortRealSignal(S, kPort));
  }

  static void derivatives(SimStruct* S) {
    const model::Parameters p = read_parameters(S);
    const model::Volumes v = read_volumes(S);
    const model::ElementPointers u(ssGetInputPortRealSignalPtrs(S, kPort));
    model::derivatives<F>(p, v, ssGetContStates(S), u, ssGetdX(S));
  }

  static void jacobian(SimStruct* S) {
    const model::ElementPointers u(ssGetInputPortRealSignalPtrs(S, kPort));
    // Fills a dense matrix first, then compresses it into the host's arrays, whose capacity
    // initialize_sizes declared.
    write_jacobian<F>(S, ssGetContStates(S), u);
  }

  static void terminate(SimStruct* /*S*/) {}

  static constexpr block_interface::BlockTable block(std::string_view name) {
    // No update callback is given because the block declares zero discrete states.
    return block_interface::level2_block(name,
                                         {.initialize_sizes = initialize_sizes,
                                          .initialize_sample_times = initialize_sample_times,
                                          .initialize_conditions = initialize_conditions,
                                          .outputs = outputs,
                                          .update = nullptr,
                                          .derivatives = derivatives,
                                          .jacobian = jacobian,
                                          .terminate = terminate},
                                         kParams);
  }
};

}  // namespace adm1::digesters
