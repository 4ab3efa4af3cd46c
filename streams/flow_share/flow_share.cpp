// flow_share: a share of a stream, as a split sends it on: the flow times the
// share (block parameter 0), everything else unchanged.
#include <span>

#include "block_interface/block_table.hpp"
#include "block_interface/entry.hpp"
#include "block_interface/simstruc.hpp"
#include "model/streams.hpp"
#include "streams/stream_block.hpp"

namespace {

namespace st = adm1::streams;

// kParamCount comes after the last position, so it equals the number of block parameters, here 1.
// A new parameter goes before it and needs its entry in kParams at the same position.
enum Param : int_T { kShare, kParamCount };

// One stream in and one out, so the input is as wide as the output. With another number of block
// parameters the shared function returns before it declares a port.
void mdlInitializeSizes(SimStruct* S) { st::initialize_stream_sizes(S, kParamCount, st::kStreamWidth); }

void mdlInitializeSampleTimes(SimStruct* S) { st::inherit_sample_time(S); }

// The share is read from the block parameter at each call; nothing is kept between steps.
void mdlOutputs(SimStruct* S, int_T /*tid*/) {
  const InputRealPtrsType u = ssGetInputPortRealSignalPtrs(S, st::kPort);
  double in[st::kStreamWidth];
  // The host gives one pointer per input element, and these need not point into one array, so the
  // values are gathered into a contiguous one for share_stream.
  for (std::size_t i = 0; i < st::kStreamWidth; ++i) in[i] = *u[i];
  adm1::model::share_stream(in, mxGetPr(ssGetSFcnParam(S, kShare))[0],
                            std::span<double>(ssGetOutputPortRealSignal(S, st::kPort),
                                              st::kStreamWidth));
}

void mdlTerminate(SimStruct* /*S*/) {}

constexpr adm1::block_interface::ParamRequirement kParams[] = {{"share of the flow", 1}};
// The block has no states, so the callbacks that would start, update or differentiate them stay
// null.
constexpr adm1::block_interface::BlockTable kBlock = adm1::block_interface::level2_block(
    "flow_share",
    {.initialize_sizes = mdlInitializeSizes,
     .initialize_sample_times = mdlInitializeSampleTimes,
     .initialize_conditions = nullptr,
     .outputs = mdlOutputs,
     .update = nullptr,
     .derivatives = nullptr,
     .jacobian = nullptr,
     .terminate = mdlTerminate},
    kParams);

}  // namespace

extern "C" [[gnu::visibility("default")]] void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                                                           const mxArray* prhs[]) {
  adm1::block_interface::enter(kBlock, nlhs, plhs, nrhs, prhs);
}
