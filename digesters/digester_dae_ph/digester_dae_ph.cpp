// digester_dae_ph: the acid-base chemistry is algebraic. The hydrogen ions and
// the six species arrive on input elements 33 to 39 from acid_base_solver,
// which the diagram feeds with this block's effluent; states 26 to 31 are
// held. Level 2; the callbacks are those of digesters/dae_digester.hpp.

#include "digesters/digester_dae_ph/digester_dae_ph.hpp"

#include "block_interface/entry.hpp"
#include "digesters/dae_digester.hpp"

namespace {

constexpr adm1::block_interface::BlockTable kBlock =
    adm1::digesters::DaeDigester<adm1::digesters::kDigesterDaePh>::block("digester_dae_ph");

}  // namespace

extern "C" [[gnu::visibility("default")]] void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                                                           const mxArray* prhs[]) {
  adm1::block_interface::enter(kBlock, nlhs, plhs, nrhs, prhs);
}
