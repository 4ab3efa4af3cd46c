// Each digester block's Jacobian callback driven as our host drives it (sizes
// with the declared non-zeros, then the callback into the host's arrays and
// the host's checks of the contract), against central differences of the
// same block's derivatives callback.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/block_instance.hpp"
#include "host/plugin.hpp"
#include "model/acid_base.hpp"
#include "model/clamp.hpp"
#include "model/layout.hpp"
#include "model/parameters.hpp"
#include "model/temperature.hpp"
#include "tests/model/charge_balance_check.hpp"
#include "tests/model/fixture.hpp"
#include "tests/support/central_differences.hpp"
#include "tests/support/plugins.hpp"

namespace adm1 {
namespace {

namespace st = model::state;
namespace alg = model::algebraic;

using States = std::vector<double>;

struct BlockCase {
  std::string name;
  std::size_t input_width;
  bool kinetic_ph;
};

const BlockCase kBlocks[] = {
    {"digester_ode", model::kOdeInputWidth, true},
    {"digester_dae_ph", model::kPhInputWidth, false},
    {"digester_dae_ph_h2", model::kPhH2InputWidth, false},
};

double water_constant_of(const model::Parameters& p) {
  return model::water_constant(p, model::temperature_factor(p));
}

// A started instance with the influent and, for the algebraic digesters, the
// pH, species and hydrogen that the states x give.
std::unique_ptr<host::BlockInstance> started(const BlockCase& c, const States& x) {
  const testing::DefaultData& d = testing::default_data();
  std::vector<mxArray> params{mxArray(x), mxArray(d.parameters), mxArray(d.volumes)};
  auto b = std::make_unique<host::BlockInstance>(
      std::make_shared<const host::Plugin>(testing::plugin_dir(), c.name), std::move(params));
  b->initialize_conditions();
  std::vector<double> u = d.influent;
  u.resize(c.input_width, 0.0);
  if (!c.kinetic_ph) {
    const model::Parameters p = model::load_parameters(d.parameters.data());
    u[alg::S_H_ion] = model::hydrogen_ion_from_states(model::clamped_states(x.data()).data(),
                                                      water_constant_of(p));
    for (std::size_t i = 0; i < model::kAcidBaseSpecies; ++i) u[alg::S_hva + i] = x[st::S_hva + i];
    if (c.input_width > alg::S_h2) u[alg::S_h2] = x[st::S_h2];
  }
  std::copy(u.begin(), u.end(), b->input().begin());
  return b;
}

// The host's compressed columns, unpacked.
struct Unpacked {
  std::vector<double> value = std::vector<double>(st::kCount * st::kCount, 0.0);
  std::vector<bool> stored = std::vector<bool>(st::kCount * st::kCount, false);
};

Unpacked unpack(const host::BlockInstance::SparseView& J) {
  Unpacked m;
  for (std::size_t c = 0; c < st::kCount; ++c) {
    for (int_T k = J.jc[c]; k < J.jc[c + 1]; ++k) {
      const std::size_t at = c * st::kCount + static_cast<std::size_t>(J.ir[k]);
      m.value[at] = J.pr[k];
      m.stored[at] = true;
    }
  }
  return m;
}

States start_states() { return testing::default_data().start_state; }

// Clamped states and a head space below atmospheric pressure.
States negative_states() {
  States x = start_states();
  x[st::S_su] = -1e-3;
  x[st::X_ac] = -0.05;
  x[st::S_hac] = -1e-4;
  x[st::S_nh3] = -1e-5;
  for (std::size_t i = st::S_gas_h2; i <= st::S_gas_co2; ++i) x[i] *= 0.5;
  x[st::S_gas_h2] = -1e-7;
  return x;
}

void check_block_at(const BlockCase& c, const States& x) {
  const auto b = started(c, x);
  ASSERT_TRUE(b->offers_jacobian());
  b->jacobian(0.0);
  const host::BlockInstance::SparseView view = b->jacobian_view();
  EXPECT_EQ(view.jc.back(), b->sizes().jacobian_nz_max) << "every declared entry is stored";
  const Unpacked J = unpack(view);

  const model::Parameters p = model::load_parameters(testing::default_data().parameters.data());
  const testing::ChargeBalance charge(p, x);
  testing::DifferenceCheck check{
      .derivatives =
          [&](const States& at, States& dx) {
            std::copy(at.begin(), at.end(), b->cont_states().begin());
            b->derivatives(0.0);
            const auto d = b->derivatives_view();
            std::copy(d.begin(), d.end(), dx.begin());
          },
      .entry = [&](std::size_t i, std::size_t j) { return J.value[j * st::kCount + i]; },
      .stored = [&](std::size_t i, std::size_t j) { return J.stored[j * st::kCount + i]; },
      .step =
          [&](const States& at, std::size_t j) {
            // 0 at the clamp's kink: skipped.
            return c.kinetic_ph ? charge.step(at, j) : 1e-6 * std::abs(at[j]);
          },
      .name = [](std::size_t i) { return std::string(st::kSignals[i].name); },
  };
  if (c.kinetic_ph) {
    // The cations enter nothing but the charge balance (and their own flow):
    // their column is d f / d S_H_ion times d S_H_ion / d S_cat.
    charge.apply(check, [&](std::size_t i) {
      return i == st::S_cat ? 0.0
                            : J.value[st::S_cat * st::kCount + i] / charge.ion_slope(st::S_cat);
    });
  }
  testing::expect_central_differences(check, x);
}

class DigesterJacobian : public ::testing::TestWithParam<BlockCase> {};

INSTANTIATE_TEST_SUITE_P(Blocks, DigesterJacobian, ::testing::ValuesIn(kBlocks),
                         [](const ::testing::TestParamInfo<BlockCase>& param_info) {
                           return param_info.param.name;
                         });

TEST_P(DigesterJacobian, MatchesCentralDifferencesOfItsDerivatives) {
  {
    SCOPED_TRACE("start");
    check_block_at(GetParam(), start_states());
  }
  {
    SCOPED_TRACE("negative states, head space below atmospheric pressure");
    check_block_at(GetParam(), negative_states());
  }
}

// The host keeps the first evaluation's structure and refuses any other; the
// blocks store the same entries at every state.
TEST_P(DigesterJacobian, StructureHoldsAcrossStatesWithinOneRun) {
  const auto b = started(GetParam(), start_states());
  b->jacobian(0.0);
  const States x = negative_states();
  std::copy(x.begin(), x.end(), b->cont_states().begin());
  EXPECT_NO_THROW(b->jacobian(1.0));
}

}  // namespace
}  // namespace adm1
