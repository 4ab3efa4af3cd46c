// acid_base_solver: the hydrogen-ion concentration of a digester's liquor as
// the root of its charge balance, and the six acid-base species that follow
// from it, solved from the digester's effluent in every update. Its discrete
// states are its output; the diagram feeds them back to the DAE digesters.
#include <span>

#include "block_interface/block_table.hpp"
#include "block_interface/entry.hpp"
#include "block_interface/simstruc.hpp"
#include "model/layout.hpp"
#include "model/newton.hpp"
#include "model/parameters.hpp"
#include "model/temperature.hpp"
#include "model/charge_balance.hpp"
#include "solvers/solver_block.hpp"

namespace {

namespace ab = adm1::model::acid_base;
namespace bp = adm1::solvers::block_param;

struct AcidBaseSolver {
  static constexpr std::string_view kName = "acid_base_solver";
  static constexpr std::size_t kInputWidth = adm1::model::kEffluentWidth;
  static constexpr std::size_t kStateCount = ab::kCount;
  static constexpr adm1::block_interface::ParamRequirement kParams[] = {
      {"initial state", ab::kCount},
      {"parameter vector", adm1::model::param::kCount},
  };

  // The constants and totals cannot change within one update, so they are
  // read once and the residual and slope close over them.
  static void update(SimStruct* S, std::span<double> x) {
    namespace solver = adm1::model::charge_balance;
    const adm1::model::Parameters p =
        adm1::model::load_parameters(mxGetPr(ssGetSFcnParam(S, bp::parameter_vector)));
    const adm1::model::AcidConstants K =
        adm1::model::acid_constants(p, adm1::model::temperature_factor(p));
    const InputRealPtrsType u = ssGetInputPortRealSignalPtrs(S, adm1::solvers::kPort);
    const solver::Totals t =
        solver::totals_from_effluent([u](adm1::model::effluent::Index i) { return *u[i]; });
    adm1::model::newton_raphson(
        x, [&](std::span<double> y) { return solver::Equ(K, t, y); },
        [&](std::span<const double> y) { return solver::gradEqu(K, t, y); });
  }
};

constexpr adm1::block_interface::BlockTable kBlock =
    adm1::solvers::SolverBlock<AcidBaseSolver>::block();

}  // namespace

extern "C" [[gnu::visibility("default")]] void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                                                           const mxArray* prhs[]) {
  adm1::block_interface::enter(kBlock, nlhs, plhs, nrhs, prhs);
}
