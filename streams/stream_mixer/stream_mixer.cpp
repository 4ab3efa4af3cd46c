// stream_mixer: several streams in the influent's layout, one after another
// on the input port, mixed by flow into one. Block parameter 0 is the number
// of streams; a count that is not a whole number from 1 to kMaxStreams
// declares an input port of no elements, which no wire fits.
#include <cmath>
#include <span>
#include <vector>

#include "block_interface/block_table.hpp"
#include "block_interface/entry.hpp"
#include "block_interface/simstruc.hpp"
#include "model/streams.hpp"
#include "streams/stream_block.hpp"

namespace {

namespace st = adm1::streams;

enum Param : int_T { kStreamCount, kParamCount };
constexpr double kMaxStreams = 64;

std::size_t stream_count(const SimStruct* S) {
  const double n = mxGetPr(ssGetSFcnParam(S, kStreamCount))[0];
  const bool whole = std::isfinite(n) && n >= 1 && n <= kMaxStreams && n == std::floor(n);
  return whole ? static_cast<std::size_t>(n) : 0;
}

void mdlInitializeSizes(SimStruct* S) {
  // The parameter count is checked before the count is read.
  if (ssGetSFcnParamsCount(S) != kParamCount) {
    ssSetNumSFcnParams(S, kParamCount);
    return;
  }
  st::initialize_stream_sizes(S, kParamCount, stream_count(S) * st::kStreamWidth);
}

void mdlInitializeSampleTimes(SimStruct* S) { st::inherit_sample_time(S); }

void mdlOutputs(SimStruct* S, int_T /*tid*/) {
  const std::size_t n = stream_count(S);
  const InputRealPtrsType u = ssGetInputPortRealSignalPtrs(S, st::kPort);
  std::vector<double> in(n * st::kStreamWidth);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = *u[i];
  adm1::model::mix_streams(
      in, n, std::span<double>(ssGetOutputPortRealSignal(S, st::kPort), st::kStreamWidth));
}

void mdlTerminate(SimStruct* /*S*/) {}

constexpr adm1::block_interface::ParamRequirement kParams[] = {{"number of streams", 1}};
constexpr adm1::block_interface::BlockTable kBlock = adm1::block_interface::level2_block(
    "stream_mixer",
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
