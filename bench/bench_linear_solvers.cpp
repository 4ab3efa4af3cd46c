// The linear algebra of one Newton-matrix setup and solve at the digester's
// size (42 states), through the SUNDIALS interface CVODE calls:
//   - the dense fallback (Eigen's LU) beside SUNDIALS' own dense solver, on
//     random matrices that are dense or mostly zero (argument: percent zeros);
//   - forming I - gamma J on a dense and on a sparse matrix, SUNDIALS'
//     operations beside the engine's (host/dense_matrix, host/sparse_matrix),
//     which CVODE runs at every setup;
//   - the serial vector's operations, SUNDIALS' beside the engine's;
//   - KLU's refactorisation and solve of the sparse Newton matrix, on the
//     ODE digester's own Jacobian at the default start state and on a random
//     pattern of the same density, for each of KLU's orderings.
#include <benchmark/benchmark.h>
#include <nvector/nvector_serial.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunlinsol/sunlinsol_klu.h>
#include <sunmatrix/sunmatrix_dense.h>
#include <sunmatrix/sunmatrix_sparse.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "bench/support/markdown_main.hpp"
#include "host/dense_matrix.hpp"
#include "host/diagram.hpp"
#include "host/diagram_jacobian.hpp"
#include "host/eigen_dense_solver.hpp"
#include "host/sparse_lu_solver.hpp"
#include "host/plugin.hpp"
#include "host/schedule.hpp"
#include "host/serial_vector.hpp"
#include "host/sparse_matrix.hpp"
#include "host/sundials_ptr.hpp"
#include "tests/model/default_data.hpp"

namespace {

using adm1::host::LinearSolverPtr;
using adm1::host::MatrixPtr;

constexpr sunindextype kOrder = 42;
constexpr auto kN = static_cast<std::size_t>(kOrder);
// Enough different matrices that the branch predictor cannot learn one.
constexpr std::size_t kMatrices = 64;
constexpr double kGamma = 0.1;  // d, a typical step times the BDF coefficient

std::vector<double> random_matrices(const double zero_share) {
  std::mt19937_64 random(42);
  std::uniform_real_distribution<double> entry(-1.0, 1.0);
  std::bernoulli_distribution zero(zero_share);
  std::vector<double> a(kMatrices * kN * kN);
  for (double& v : a) v = zero(random) ? 0.0 : entry(random);
  for (std::size_t m = 0; m < kMatrices; ++m) {
    for (std::size_t j = 0; j < kN; ++j) a[(m * kN + j) * kN + (j * 5 + 3) % kN] += 8.0;
  }
  return a;
}

struct Fixture {
  adm1::host::ContextPtr context;
  adm1::host::VectorPtr x;
  adm1::host::VectorPtr b;
  Fixture() {
    SUNContext raw = nullptr;
    if (SUNContext_Create(nullptr, &raw) != 0) return;
    context.reset(raw);
    x.reset(N_VNew_Serial(kOrder, context.get()));
    b.reset(N_VNew_Serial(kOrder, context.get()));
    if (b != nullptr) N_VConst(1.0, b.get());
  }
  [[nodiscard]] bool ready() const { return x != nullptr && b != nullptr; }
};

template <typename MakeSolver>
void dense_setup_solve(benchmark::State& state, MakeSolver make_solver) {
  const std::vector<double> matrices = random_matrices(static_cast<double>(state.range(0)) / 100);
  Fixture f;
  const MatrixPtr A(f.ready() ? SUNDenseMatrix(kOrder, kOrder, f.context.get()) : nullptr);
  if (A == nullptr) {
    state.SkipWithError("SUNDIALS refused the vectors or the matrix");
    return;
  }
  const LinearSolverPtr solver = make_solver(f, A.get());
  if (solver == nullptr || SUNLinSolInitialize(solver.get()) != SUNLS_SUCCESS) {
    state.SkipWithError("no solver");
    return;
  }
  double* const entries = SUNDenseMatrix_Data(A.get());
  std::size_t m = 0;
  for (auto _ : state) {
    std::copy_n(matrices.begin() + static_cast<std::ptrdiff_t>(m * kN * kN), kN * kN, entries);
    m = (m + 1) % kMatrices;
    const int setup = SUNLinSolSetup(solver.get(), A.get());
    const int solve = SUNLinSolSolve(solver.get(), A.get(), f.x.get(), f.b.get(), 0.0);
    if (setup != SUNLS_SUCCESS || solve != SUNLS_SUCCESS) {
      state.SkipWithError("singular");
      return;
    }
    benchmark::DoNotOptimize(N_VGetArrayPointer(f.x.get()));
  }
}

void BM_DenseSetupSolve_Eigen(benchmark::State& state) {
  dense_setup_solve(state, [](Fixture& f, SUNMatrix A) {
    return adm1::host::new_eigen_dense_solver(f.x.get(), A, f.context.get());
  });
}

void BM_DenseSetupSolve_Sundials(benchmark::State& state) {
  dense_setup_solve(state, [](Fixture& f, SUNMatrix A) {
    return LinearSolverPtr(SUNLinSol_Dense(f.x.get(), A, f.context.get()));
  });
}

// CVODE's work on the dense matrix at a setup: the saved Jacobian copied in,
// then I - gamma J formed in place.
template <typename MakeMatrix>
void dense_newton_matrix(benchmark::State& state, MakeMatrix make_matrix) {
  Fixture f;
  const MatrixPtr saved = make_matrix(f.context.get());
  const MatrixPtr A = make_matrix(f.context.get());
  if (saved == nullptr || A == nullptr) {
    state.SkipWithError("SUNDIALS refused the matrix");
    return;
  }
  const std::vector<double> a = random_matrices(0.7);
  std::copy_n(a.begin(), kN * kN, SUNDenseMatrix_Data(saved.get()));
  for (auto _ : state) {
    if (SUNMatCopy(saved.get(), A.get()) != SUNMAT_SUCCESS ||
        SUNMatScaleAddI(-kGamma, A.get()) != SUNMAT_SUCCESS) {
      state.SkipWithError("refused");
      return;
    }
    benchmark::DoNotOptimize(SUNDenseMatrix_Data(A.get()));
  }
}

void BM_DenseNewtonMatrix_Engine(benchmark::State& state) {
  dense_newton_matrix(state, [](SUNContext context) {
    return adm1::host::new_dense_matrix(kOrder, kOrder, context);
  });
}

void BM_DenseNewtonMatrix_Sundials(benchmark::State& state) {
  dense_newton_matrix(
      state, [](SUNContext context) { return MatrixPtr(SUNDenseMatrix(kOrder, kOrder, context)); });
}

// I - gamma J of a compressed-column J whose diagonal is stored.
void newton_matrix(SUNMatrix M) {
  const sunindextype* jc = SUNSparseMatrix_IndexPointers(M);
  const sunindextype* ir = SUNSparseMatrix_IndexValues(M);
  double* pr = SUNSparseMatrix_Data(M);
  for (sunindextype j = 0; j < kOrder; ++j) {
    for (sunindextype k = jc[j]; k < jc[j + 1]; ++k)
      pr[k] = (ir[k] == j ? 1.0 : 0.0) - kGamma * pr[k];
  }
}

// One refactorisation (the structure analysed and factorised once before)
// and one solve, as CVODE runs them at each later setup.
// Ordering kPlanned is the engine's planned LU on KLU's AMD order.
constexpr int kPlanned = 3;

void sparse_refactor_solve(benchmark::State& state, SUNMatrix M, int ordering) {
  Fixture f;
  LinearSolverPtr klu;
  if (f.ready() && ordering == kPlanned) {
    klu = adm1::host::new_sparse_lu_solver(f.x.get(), M, f.context.get());
  } else if (f.ready()) {
    klu.reset(SUNLinSol_KLU(f.x.get(), M, f.context.get()));
    if (klu != nullptr && SUNLinSol_KLUSetOrdering(klu.get(), ordering) != SUNLS_SUCCESS) {
      klu.reset();
    }
  }
  if (klu == nullptr || SUNLinSolInitialize(klu.get()) != SUNLS_SUCCESS ||
      SUNLinSolSetup(klu.get(), M) != SUNLS_SUCCESS) {
    state.SkipWithError("KLU refused the matrix");
    return;
  }
  for (auto _ : state) {
    const int setup = SUNLinSolSetup(klu.get(), M);
    const int solve = SUNLinSolSolve(klu.get(), M, f.x.get(), f.b.get(), 0.0);
    if (setup != SUNLS_SUCCESS || solve != SUNLS_SUCCESS) {
      state.SkipWithError("singular");
      return;
    }
    benchmark::DoNotOptimize(N_VGetArrayPointer(f.x.get()));
  }
  state.counters["nnz"] = static_cast<double>(SUNSparseMatrix_IndexPointers(M)[kOrder]);
}

void BM_SparseRefactorSolve_Klu_Random(benchmark::State& state) {
  Fixture f;
  const std::vector<double> a = random_matrices(0.8);
  const MatrixPtr dense(SUNDenseMatrix(kOrder, kOrder, f.context.get()));
  std::copy_n(a.begin(), kN * kN, SUNDenseMatrix_Data(dense.get()));
  for (std::size_t j = 0; j < kN; ++j) SUNDenseMatrix_Data(dense.get())[j * kN + j] += 1e-3;
  const MatrixPtr sparse(SUNSparseFromDenseMatrix(dense.get(), 0.0, CSC_MAT));
  if (sparse == nullptr) {
    state.SkipWithError("no sparse matrix");
    return;
  }
  newton_matrix(sparse.get());
  sparse_refactor_solve(state, sparse.get(), static_cast<int>(state.range(0)));
}

void BM_SparseRefactorSolve_Klu_DigesterOde(benchmark::State& state) {
  const adm1::testing::DefaultData data = adm1::testing::read_default_data(
      std::filesystem::path(__FILE__).parent_path().parent_path() / "scenarios" / "default");
  adm1::host::Diagram d;
  d.add_source(adm1::host::Source{.label = "influent",
                                  .width = data.influent.size(),
                                  .values =
                                      [&data](double /*t*/, std::span<double> out) {
                                        std::copy(data.influent.begin(), data.influent.end(),
                                                  out.begin());
                                      },
                                  .breakpoints = {}});
  std::vector<mxArray> params{mxArray(data.start_state), mxArray(data.parameters),
                              mxArray(data.volumes)};
  auto plugin = std::make_shared<const adm1::host::Plugin>(ADM1_PLUGIN_DIR, "digester_ode");
  adm1::host::BlockInstance& digester = d.add_block("digester", plugin, std::move(params));
  d.connect({.from = "influent",
             .from_element = 0,
             .to = "digester",
             .to_element = 0,
             .width = digester.input().size()});
  adm1::host::Schedule schedule(d);
  if (schedule.jacobian_unavailable()) {
    state.SkipWithError(schedule.jacobian_unavailable()->c_str());
    return;
  }
  const adm1::host::DiagramJacobian jacobian(schedule);
  Fixture f;
  const MatrixPtr M(SUNSparseMatrix(kOrder, kOrder, static_cast<sunindextype>(jacobian.capacity()),
                                    CSC_MAT, f.context.get()));
  std::vector<double> x(kN);
  std::vector<double> dx(kN);
  schedule.bind_continuous(x.data(), dx.data());
  schedule.initialize_conditions();
  schedule.outputs_pass(0.0);
  schedule.jacobian_pass(0.0);
  jacobian.assemble({.column_starts = SUNSparseMatrix_IndexPointers(M.get()),
                     .rows = SUNSparseMatrix_IndexValues(M.get()),
                     .values = SUNSparseMatrix_Data(M.get()),
                     .capacity = jacobian.capacity()});
  newton_matrix(M.get());
  sparse_refactor_solve(state, M.get(), static_cast<int>(state.range(0)));
  schedule.release_continuous();
}

// The same for the sparse Newton matrix (the random pattern above, its
// diagonal stored), with a zeroing before each fresh Jacobian.
template <typename MakeMatrix>
void sparse_newton_matrix(benchmark::State& state, MakeMatrix make_matrix) {
  Fixture f;
  const std::vector<double> a = random_matrices(0.8);
  const MatrixPtr dense(SUNDenseMatrix(kOrder, kOrder, f.context.get()));
  std::copy_n(a.begin(), kN * kN, SUNDenseMatrix_Data(dense.get()));
  for (std::size_t j = 0; j < kN; ++j) SUNDenseMatrix_Data(dense.get())[j * kN + j] += 1e-3;
  const MatrixPtr J(SUNSparseFromDenseMatrix(dense.get(), 0.0, CSC_MAT));
  // CVODE keeps its saved Jacobian in a clone, so both have the operations.
  const MatrixPtr saved = make_matrix(f.context.get(), SUNSparseMatrix_NNZ(J.get()));
  const MatrixPtr A = make_matrix(f.context.get(), SUNSparseMatrix_NNZ(J.get()));
  if (saved == nullptr || A == nullptr ||
      SUNMatCopy_Sparse(J.get(), saved.get()) != SUNMAT_SUCCESS) {
    state.SkipWithError("SUNDIALS refused the matrix");
    return;
  }
  for (auto _ : state) {
    if (SUNMatZero(A.get()) != SUNMAT_SUCCESS ||
        SUNMatCopy(saved.get(), A.get()) != SUNMAT_SUCCESS ||
        SUNMatScaleAddI(-kGamma, A.get()) != SUNMAT_SUCCESS) {
      state.SkipWithError("refused");
      return;
    }
    benchmark::DoNotOptimize(SUNSparseMatrix_Data(A.get()));
  }
}

void BM_SparseNewtonMatrix_Engine(benchmark::State& state) {
  sparse_newton_matrix(state, [](SUNContext context, sunindextype nnz) {
    return adm1::host::new_sparse_matrix(kOrder, kOrder, nnz, context);
  });
}

void BM_SparseNewtonMatrix_Sundials(benchmark::State& state) {
  sparse_newton_matrix(state, [](SUNContext context, sunindextype nnz) {
    return MatrixPtr(SUNSparseMatrix(kOrder, kOrder, nnz, CSC_MAT, context));
  });
}

// The vector operations of a typical CVODE step on 42 states (a linear sum,
// a scaling, a weighted norm, an absolute value and an inverse), SUNDIALS'
// serial vector beside the engine's (host/serial_vector), which both paths use.
template <typename MakeVector>
void vector_ops(benchmark::State& state, MakeVector make_vector) {
  Fixture f;
  const adm1::host::VectorPtr x = make_vector(f.context.get());
  const adm1::host::VectorPtr y = make_vector(f.context.get());
  const adm1::host::VectorPtr w = make_vector(f.context.get());
  if (x == nullptr || y == nullptr || w == nullptr) {
    state.SkipWithError("SUNDIALS refused the vectors");
    return;
  }
  N_VConst(1.5, x.get());
  N_VConst(0.25, y.get());
  N_VConst(2.0, w.get());
  for (auto _ : state) {
    N_VLinearSum(0.5, x.get(), -0.25, y.get(), y.get());
    N_VScale(1.000001, y.get(), y.get());
    benchmark::DoNotOptimize(N_VWrmsNorm(y.get(), w.get()));
    N_VAbs(y.get(), x.get());
    N_VInv(w.get(), w.get());
  }
}

void BM_VectorOps_Engine(benchmark::State& state) {
  vector_ops(state,
             [](SUNContext context) { return adm1::host::new_serial_vector(kOrder, context); });
}

void BM_VectorOps_Sundials(benchmark::State& state) {
  vector_ops(state, [](SUNContext context) {
    return adm1::host::VectorPtr(N_VNew_Serial(kOrder, context));
  });
}

}  // namespace

BENCHMARK(BM_DenseSetupSolve_Eigen)->Arg(0)->Arg(70);
BENCHMARK(BM_DenseSetupSolve_Sundials)->Arg(0)->Arg(70);
BENCHMARK(BM_DenseNewtonMatrix_Engine);
BENCHMARK(BM_DenseNewtonMatrix_Sundials);
// KLU's fill-reducing orderings: 0 AMD, 1 COLAMD (SUNDIALS' default), 2 none;
// 3 the engine's planned LU, in KLU's AMD order and pivots.
BENCHMARK(BM_SparseNewtonMatrix_Engine);
BENCHMARK(BM_SparseNewtonMatrix_Sundials);
BENCHMARK(BM_SparseRefactorSolve_Klu_Random)->Arg(0)->Arg(1)->Arg(2)->Arg(kPlanned);
BENCHMARK(BM_SparseRefactorSolve_Klu_DigesterOde)->Arg(0)->Arg(1)->Arg(2)->Arg(kPlanned);
BENCHMARK(BM_VectorOps_Engine);
BENCHMARK(BM_VectorOps_Sundials);
ADM1_BENCHMARK_MAIN()
