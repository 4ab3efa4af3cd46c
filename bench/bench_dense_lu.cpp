// One setup (LU factorisation) and one solve of the 42-state Newton system,
// through the SUNDIALS interface CVODE calls: the engine's dense solver and
// SUNDIALS' own, on random matrices that are dense or, like the digester's,
// mostly zero (the argument: percent of zero entries).
#include <benchmark/benchmark.h>
#include <nvector/nvector_serial.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_dense.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <vector>

#include "host/dense_linear_solver.hpp"
#include "host/sundials_ptr.hpp"

namespace {

using adm1::engine::LinearSolverPtr;

constexpr sunindextype kOrder = 42;
constexpr auto kN = static_cast<std::size_t>(kOrder);
// Enough different matrices that the branch predictor cannot learn one.
constexpr std::size_t kMatrices = 64;

// The fixed seed gives both solvers the same matrices for the same share of zeros. Storage is by
// column, one matrix after another.
std::vector<double> random_matrices(const double zero_share) {
  std::mt19937_64 random(42);
  std::uniform_real_distribution<double> entry(-1.0, 1.0);
  std::bernoulli_distribution zero(zero_share);
  std::vector<double> a(kMatrices * kN * kN);
  for (double& v : a) v = zero(random) ? 0.0 : entry(random);
  for (std::size_t m = 0; m < kMatrices; ++m) {
    // Adds 8 to one entry per column, in a different row each time because 5 and 42 share no
    // factor: column 0 gets row 3, column 1 row 8, column 8 row 1. No row or column is left empty,
    // and the large entry never falls on the diagonal, so pivoting has rows to swap.
    for (std::size_t j = 0; j < kN; ++j) a[(m * kN + j) * kN + (j * 5 + 3) % kN] += 8.0;
  }
  return a;
}

// The context is declared first so that it is destroyed last, after the vectors and the matrix
// made with it. If creating it fails, the others stay null and `ready` reports it.
struct Fixture {
  adm1::engine::ContextPtr context;
  adm1::engine::VectorPtr x;
  adm1::engine::VectorPtr b;
  adm1::engine::MatrixPtr A;
  Fixture() {
    SUNContext raw = nullptr;
    if (SUNContext_Create(nullptr, &raw) != 0) return;
    context.reset(raw);
    x.reset(N_VNew_Serial(kOrder, context.get()));
    b.reset(N_VNew_Serial(kOrder, context.get()));
    A.reset(SUNDenseMatrix(kOrder, kOrder, context.get()));
  }
  [[nodiscard]] bool ready() const { return x != nullptr && b != nullptr && A != nullptr; }
};

template <typename MakeSolver>
void run(benchmark::State& state, MakeSolver make_solver) {
  const std::vector<double> matrices = random_matrices(static_cast<double>(state.range(0)) / 100);
  Fixture f;
  if (!f.ready()) {
    state.SkipWithError("SUNDIALS refused the vectors or the matrix");
    return;
  }
  // Declared after the fixture, so the solver is freed before the objects it was built on.
  const LinearSolverPtr solver = make_solver(f);
  if (solver == nullptr || SUNLinSolInitialize(solver.get()) != SUNLS_SUCCESS) {
    state.SkipWithError("no solver");
    return;
  }
  double* const entries = SUNDenseMatrix_Data(f.A.get());
  N_VConst(1.0, f.b.get());
  std::size_t m = 0;
  for (auto _ : state) {
    // SUNDIALS' dense solver factorises in place, so every iteration needs a fresh copy. The copy
    // is timed as well, at the same cost for both solvers.
    std::copy_n(matrices.begin() + static_cast<std::ptrdiff_t>(m * kN * kN), kN * kN, entries);
    m = (m + 1) % kMatrices;
    const int setup = SUNLinSolSetup(solver.get(), f.A.get());
    // The tolerance of 0 has no effect on a direct solver.
    const int solve = SUNLinSolSolve(solver.get(), f.A.get(), f.x.get(), f.b.get(), 0.0);
    if (setup != SUNLS_SUCCESS || solve != SUNLS_SUCCESS) {
      state.SkipWithError("singular");
      return;
    }
    benchmark::DoNotOptimize(N_VGetArrayPointer(f.x.get()));
  }
}

void BM_DenseSetupSolve_Engine(benchmark::State& state) {
  run(state, [](Fixture& f) {
    return adm1::engine::new_dense_linear_solver(f.x.get(), f.A.get(), f.context.get());
  });
}

void BM_DenseSetupSolve_Sundials(benchmark::State& state) {
  run(state, [](Fixture& f) {
    return LinearSolverPtr(SUNLinSol_Dense(f.x.get(), f.A.get(), f.context.get()));
  });
}

}  // namespace

// The arguments are percentages: 0 for full matrices, 70 for a zero share of 0.7.
BENCHMARK(BM_DenseSetupSolve_Engine)->Arg(0)->Arg(70);
BENCHMARK(BM_DenseSetupSolve_Sundials)->Arg(0)->Arg(70);
BENCHMARK_MAIN();
