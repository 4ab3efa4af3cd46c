// One derivative evaluation and one exact Jacobian of each digester on the
// default start state: through the plug-in as the host calls it, and of the
// model routine itself, so that the cost of the host contract shows apart
// from the model's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/markdown_main.hpp"
#include "digesters/digester_dae_ph/digester_dae_ph.hpp"
#include "digesters/digester_dae_ph_h2/digester_dae_ph_h2.hpp"
#include "digesters/digester_ode/digester_ode.hpp"
#include "host/block_instance.hpp"
#include "host/plugin.hpp"
#include "model/acid_base.hpp"
#include "model/derivatives.hpp"
#include "model/effluent.hpp"
#include "model/jacobian.hpp"
#include "tests/model/default_data.hpp"

namespace {

namespace m = adm1::model;

const adm1::testing::DefaultData& data() {
  static const adm1::testing::DefaultData d = adm1::testing::read_default_data(
      std::filesystem::path(__FILE__).parent_path().parent_path() / "scenarios" / "default");
  return d;
}

// The influent and, for the algebraic digesters, the pH and species the start
// state gives, as a converged solver would offer them.
std::vector<double> input_of_width(std::size_t width) {
  std::vector<double> u = data().influent;
  u.resize(width, 0.0);
  if (width > m::kOdeInputWidth) {
    const std::vector<double>& x = data().start_state;
    const m::Parameters p = m::load_parameters(data().parameters.data());
    u[m::algebraic::S_H_ion] =
        m::hydrogen_ion_from_states(x.data(), m::water_constant(p, m::temperature_factor(p)));
    for (std::size_t i = 0; i < m::kAcidBaseSpecies; ++i) {
      u[m::algebraic::S_hva + i] = x[m::state::S_hva + i];
    }
  }
  if (width > m::kPhInputWidth) u[m::algebraic::S_h2] = data().start_state[m::state::S_h2];
  return u;
}

std::unique_ptr<adm1::host::BlockInstance> started(const std::string& name) {
  auto plugin = std::make_shared<const adm1::host::Plugin>(ADM1_PLUGIN_DIR, name);
  std::vector<mxArray> params{mxArray(data().start_state), mxArray(data().parameters),
                              mxArray(data().volumes)};
  auto b = std::make_unique<adm1::host::BlockInstance>(std::move(plugin), std::move(params));
  b->initialize_conditions();
  const std::vector<double> u = input_of_width(b->input().size());
  std::copy(u.begin(), u.end(), b->input().begin());
  return b;
}

void through_plugin(benchmark::State& state, const std::string& name) {
  const auto b = started(name);
  for (auto _ : state) {
    b->derivatives(0.0);
    benchmark::DoNotOptimize(b->derivatives_view().data());
    benchmark::ClobberMemory();
  }
}

void BM_DigesterOdeDerivativesPlugin(benchmark::State& state) {
  through_plugin(state, "digester_ode");
}
void BM_DigesterDaePhDerivativesPlugin(benchmark::State& state) {
  through_plugin(state, "digester_dae_ph");
}
void BM_DigesterDaePhH2DerivativesPlugin(benchmark::State& state) {
  through_plugin(state, "digester_dae_ph_h2");
}

// The Jacobian callback through the host, which checks the arrays against
// the contract and the first evaluation's structure at every call.
void jacobian_through_plugin(benchmark::State& state, const std::string& name) {
  const auto b = started(name);
  for (auto _ : state) {
    b->jacobian(0.0);
    benchmark::DoNotOptimize(b->jacobian_view().pr.data());
    benchmark::ClobberMemory();
  }
}

void BM_DigesterOdeJacobianPlugin(benchmark::State& state) {
  jacobian_through_plugin(state, "digester_ode");
}
void BM_DigesterDaePhJacobianPlugin(benchmark::State& state) {
  jacobian_through_plugin(state, "digester_dae_ph");
}
void BM_DigesterDaePhH2JacobianPlugin(benchmark::State& state) {
  jacobian_through_plugin(state, "digester_dae_ph_h2");
}

void BM_DigesterOdeOutputsPlugin(benchmark::State& state) {
  const auto b = started("digester_ode");
  for (auto _ : state) {
    b->outputs(0.0);
    benchmark::DoNotOptimize(b->output().data());
    benchmark::ClobberMemory();
  }
}

// The model routine alone, with the block parameters read into the records
// in every evaluation as the callback does.
template <m::FormulationTerms F>
void directly(benchmark::State& state) {
  const std::vector<double> u = input_of_width(m::input_width(F));
  const std::vector<double>& x = data().start_state;
  std::vector<double> dx(m::state::kCount);
  for (auto _ : state) {
    const m::Parameters p = m::load_parameters(data().parameters.data());
    const m::Volumes v = m::load_volumes(data().volumes.data());
    m::derivatives<F>(p, v, x.data(), u.data(), dx.data());
    benchmark::DoNotOptimize(dx.data());
    benchmark::ClobberMemory();
  }
}

void BM_DigesterOdeDerivativesModel(benchmark::State& state) {
  directly<adm1::digesters::kDigesterOde>(state);
}
void BM_DigesterDaePhDerivativesModel(benchmark::State& state) {
  directly<adm1::digesters::kDigesterDaePh>(state);
}
void BM_DigesterDaePhH2DerivativesModel(benchmark::State& state) {
  directly<adm1::digesters::kDigesterDaePhH2>(state);
}

// One exact Jacobian of the model routine, parameters read as above, copied
// into the compressed-column arrays a host reads.
template <m::FormulationTerms F>
void jacobian_directly(benchmark::State& state) {
  const std::vector<double> u = input_of_width(m::input_width(F));
  const std::vector<double>& x = data().start_state;
  const std::size_t nnz = m::jacobian_pattern<F>().nnz();
  std::vector<double> pr(nnz);
  std::vector<int> ir(nnz), jc(m::state::kCount + 1);
  m::DenseJacobian J;
  for (auto _ : state) {
    const m::Parameters p = m::load_parameters(data().parameters.data());
    const m::Volumes v = m::load_volumes(data().volumes.data());
    m::jacobian<F>(p, v, x.data(), u.data(), J);
    J.write_csc(pr.data(), ir.data(), jc.data());
    benchmark::DoNotOptimize(pr.data());
    benchmark::ClobberMemory();
  }
}

void BM_DigesterOdeJacobianModel(benchmark::State& state) {
  jacobian_directly<adm1::digesters::kDigesterOde>(state);
}
void BM_DigesterDaePhJacobianModel(benchmark::State& state) {
  jacobian_directly<adm1::digesters::kDigesterDaePh>(state);
}
void BM_DigesterDaePhH2JacobianModel(benchmark::State& state) {
  jacobian_directly<adm1::digesters::kDigesterDaePhH2>(state);
}

}  // namespace

BENCHMARK(BM_DigesterOdeDerivativesPlugin);
BENCHMARK(BM_DigesterOdeDerivativesModel);
BENCHMARK(BM_DigesterDaePhDerivativesPlugin);
BENCHMARK(BM_DigesterDaePhDerivativesModel);
BENCHMARK(BM_DigesterDaePhH2DerivativesPlugin);
BENCHMARK(BM_DigesterDaePhH2DerivativesModel);
BENCHMARK(BM_DigesterOdeOutputsPlugin);
BENCHMARK(BM_DigesterOdeJacobianPlugin);
BENCHMARK(BM_DigesterOdeJacobianModel);
BENCHMARK(BM_DigesterDaePhJacobianPlugin);
BENCHMARK(BM_DigesterDaePhJacobianModel);
BENCHMARK(BM_DigesterDaePhH2JacobianPlugin);
BENCHMARK(BM_DigesterDaePhH2JacobianModel);

ADM1_BENCHMARK_MAIN()
