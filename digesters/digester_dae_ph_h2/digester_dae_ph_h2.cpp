// digester_dae_ph_h2: the acid-base chemistry and dissolved hydrogen are
// algebraic. The hydrogen ions and the six species arrive on input elements
// 33 to 39 from acid_base_solver, S_h2 on element 40 from hydrogen_solver;
// states 7 and 26 to 31 are held. The effluent carries the influent S_h2 as
// a 52nd element for hydrogen_solver's balance. Level 2; the callbacks are
// those of digesters/dae_digester.hpp.

#include "digesters/digester_dae_ph_h2/digester_dae_ph_h2.hpp"

#include "block_interface/entry.hpp"
#include "digesters/dae_digester.hpp"

namespace {

constexpr adm1::block_interface::BlockTable kBlock =
    adm1::digesters::DaeDigester<adm1::digesters::kDigesterDaePhH2>::block("digester_dae_ph_h2");

}  // namespace

extern "C" [[gnu::visibility("default")]] void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                                                           const mxArray* prhs[]) {
  adm1::block_interface::enter(kBlock, nlhs, plhs, nrhs, prhs);
}
