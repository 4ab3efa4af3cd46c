// What the stream blocks share as host blocks: one input and one output port
// in the influent's layout (the input of the mixer several such streams
// wide), direct feedthrough and no states, and the sample time of whatever
// drives them.
#pragma once

#include <cstddef>

#include "block_interface/simstruc.hpp"
#include "model/layout.hpp"

namespace adm1::streams {

inline constexpr int_T kPort = 0;
inline constexpr std::size_t kStreamWidth = model::influent::kCount;

inline void initialize_stream_sizes(SimStruct* S, int_T param_count, std::size_t input_width) {
  ssSetNumSFcnParams(S, param_count);
  if (ssGetNumSFcnParams(S) != ssGetSFcnParamsCount(S)) return;  // the host reports it
  ssSetNumContStates(S, 0);
  ssSetNumDiscStates(S, 0);
  if (!ssSetNumInputPorts(S, 1)) return;
  ssSetInputPortWidth(S, kPort, static_cast<int_T>(input_width));
  ssSetInputPortDirectFeedThrough(S, kPort, 1);
  if (!ssSetNumOutputPorts(S, 1)) return;
  ssSetOutputPortWidth(S, kPort, static_cast<int_T>(kStreamWidth));
  ssSetNumSampleTimes(S, 1);
  ssSetOptions(S, kCommonBlockOptions);
}

inline void inherit_sample_time(SimStruct* S) {
  ssSetSampleTime(S, 0, INHERITED_SAMPLE_TIME);
  ssSetOffsetTime(S, 0, 0.0);
}

}  // namespace adm1::streams
