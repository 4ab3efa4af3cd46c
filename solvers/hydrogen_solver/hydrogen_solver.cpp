// hydrogen_solver: the dissolved hydrogen concentration of the pH-and-hydrogen
// digester as the root of its steady S_h2 balance, solved from the digester's
// effluent in every update. Its discrete state is its output; the diagram
// feeds it back to the digester.
#include <span>

#include "block_interface/block_table.hpp"
#include "block_interface/entry.hpp"
#include "block_interface/simstruc.hpp"
#include "model/layout.hpp"
#include "model/newton.hpp"
#include "model/parameters.hpp"
#include "solvers/hydrogen_balance.hpp"
#include "solvers/solver_block.hpp"

namespace {

namespace h2 = adm1::model::hydrogen;
namespace bp = adm1::solvers::block_param;

struct HydrogenSolver {
  static constexpr std::string_view kName = "hydrogen_solver";
  static constexpr std::size_t kInputWidth = adm1::model::kEffluentWidthH2;
  static constexpr std::size_t kStateCount = h2::kCount;
  static constexpr adm1::block_interface::ParamRequirement kParams[] = {
      {"initial state", h2::kCount},
      {"parameter vector", adm1::model::param::kCount},
      {"volume vector", adm1::model::volume::V_liq + 1},  // only V_liq is read
  };

  // Parameters, volume and effluent cannot change within one update, so they
  // are read once and the residual and slope close over them.
  static void update(SimStruct* S, std::span<double> x) {
    namespace solver = adm1::solvers::hydrogen_solver;
    const adm1::model::Parameters p =
        adm1::model::load_parameters(mxGetPr(ssGetSFcnParam(S, bp::parameter_vector)));
    const double V_liq = mxGetPr(ssGetSFcnParam(S, bp::volume_vector))[adm1::model::volume::V_liq];
    const InputRealPtrsType u = ssGetInputPortRealSignalPtrs(S, adm1::solvers::kPort);
    const solver::Inputs in = solver::inputs_from_effluent(
        p, [u](adm1::model::effluent::Index i) { return *u[i]; }, V_liq);
    adm1::model::newton_raphson(
        x, [&](std::span<double> y) { return solver::Equ(p, in, y); },
        [&](std::span<const double> y) { return solver::gradEqu(p, in, y); });
  }
};

constexpr adm1::block_interface::BlockTable kBlock =
    adm1::solvers::SolverBlock<HydrogenSolver>::block();

}  // namespace

extern "C" [[gnu::visibility("default")]] void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                                                           const mxArray* prhs[]) {
  adm1::block_interface::enter(kBlock, nlhs, plhs, nrhs, prhs);
}
