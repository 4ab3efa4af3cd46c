// The engine's serial vector does what SUNDIALS' own does, bit for bit, in the
// operations it takes over, and its clones take them over too.
#include "host/serial_vector.hpp"

#include <gtest/gtest.h>
#include <nvector/nvector_serial.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "host/sundials_ptr.hpp"

namespace adm1::host {
namespace {

// Twin vectors are filled with the same numbers, one from new_serial_vector and one from
// N_VNew_Serial, and the same N_V call is made on both. That call dispatches through the
// operations table of the vector it is given, so one line of test code reaches either
// implementation. Results are compared with ==, without a tolerance, so a different order of
// summation can show. The fixture owns the context the vectors are created in and the random
// generator.
constexpr sunindextype kLength = 42;  // the digester's states
// The same length in the unsigned type of the standard containers; sunindextype is signed.
constexpr auto kN = static_cast<std::size_t>(kLength);

// The same operation on our vectors and on SUNDIALS' plain ones, from the
// same random values.
class SerialVector : public ::testing::Test {
 protected:
  // The C call writes a raw handle, which the smart pointer then takes over. If creation fails,
  // the fatal assertion keeps the test body from running without a context.
  void SetUp() override {
    SUNContext raw = nullptr;
    ASSERT_EQ(SUNContext_Create(nullptr, &raw), 0);
    context.reset(raw);
  }

  // The copy is bounded by start alone, so start must hold no more than kN values; with fewer, the
  // rest of the vector is not set here.
  [[nodiscard]] VectorPtr ours(const std::vector<double>& start) const {
    VectorPtr v = new_serial_vector(kLength, context.get());
    std::copy(start.begin(), start.end(), N_VGetArrayPointer(v.get()));
    return v;
  }
  [[nodiscard]] VectorPtr theirs(const std::vector<double>& start) const {
    VectorPtr v(N_VNew_Serial(kLength, context.get()));
    std::copy(start.begin(), start.end(), N_VGetArrayPointer(v.get()));
    return v;
  }

  // Each call moves the shared generator on, so two calls give different values. Vectors that must
  // agree are therefore filled from one stored result.
  std::vector<double> random_values(double low = -3.0, double high = 3.0) {
    std::uniform_real_distribution<double> entry(low, high);
    std::vector<double> v(kN);
    for (double& x : v) x = entry(random);
    return v;
  }

  // Vectors local to a test body are destroyed before the fixture, so the context outlives them.
  ContextPtr context;
  // The seed is fixed and the fixture is built anew for each test, so a test draws the same
  // numbers whether it runs alone or with the others.
  std::mt19937_64 random{17};
};

// Returns a copy, which later operations on v leave alone. Comparing two such copies fails if
// either holds a NaN, even at the same place in both.
std::vector<double> values_of(N_Vector v) {
  const double* const data = N_VGetArrayPointer(v);
  return {data, data + N_VGetLength(v)};
}

// Coefficients that reach every branch of N_VLinearSum: a or b 1 or -1, a = b,
// a = -b, both 0, and neither special.
const std::vector<std::pair<double, double>> kCoefficients = {
    {1.0, 1.0},   {1.0, -1.0}, {-1.0, 1.0}, {1.0, 0.37}, {0.37, 1.0},  {-1.0, 2.5}, {2.5, -1.0},
    {-1.0, -1.0}, {0.7, 0.7},  {0.7, -0.7}, {0.0, 0.0},  {1.3, -0.27}, {0.0, 4.1},  {-2.2, 0.0}};

TEST_F(SerialVector, IsTheSerialVectorOfSundials) {
  const VectorPtr v = new_serial_vector(kLength, context.get());
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(N_VGetVectorID(v.get()), SUNDIALS_NVEC_SERIAL);
  EXPECT_EQ(N_VGetLength(v.get()), kLength);
  // NV_DATA_S reads the content structure directly, past the operations table, so this holds only
  // if the content is laid out as SUNDIALS' own.
  EXPECT_EQ(N_VGetArrayPointer(v.get()), NV_DATA_S(v.get()));
}

TEST_F(SerialVector, LinearSumIntoAThirdVectorMatchesSundials) {
  const std::vector<double> x = random_values();
  const std::vector<double> y = random_values();
  for (const auto& [a, b] : kCoefficients) {
    SCOPED_TRACE(testing::Message() << "a " << a << " b " << b);
    // The targets oz and tz start from different random values, so an element that an operation
    // forgets to write shows up as a difference.
    const VectorPtr ox = ours(x), oy = ours(y), oz = ours(random_values());
    const VectorPtr tx = theirs(x), ty = theirs(y), tz = theirs(random_values());
    N_VLinearSum(a, ox.get(), b, oy.get(), oz.get());
    N_VLinearSum(a, tx.get(), b, ty.get(), tz.get());
    EXPECT_EQ(values_of(oz.get()), values_of(tz.get()));
  }
}

// z = y and z = x are SUNDIALS' axpy branches when the other coefficient is 1.
TEST_F(SerialVector, LinearSumInPlaceMatchesSundials) {
  const std::vector<double> x = random_values();
  const std::vector<double> y = random_values();
  for (const auto& [a, b] : kCoefficients) {
    SCOPED_TRACE(testing::Message() << "a " << a << " b " << b);
    {
      // Fresh vectors in each block, since the sum overwrites one of its operands.
      const VectorPtr ox = ours(x), oy = ours(y), tx = theirs(x), ty = theirs(y);
      N_VLinearSum(a, ox.get(), b, oy.get(), oy.get());
      N_VLinearSum(a, tx.get(), b, ty.get(), ty.get());
      EXPECT_EQ(values_of(oy.get()), values_of(ty.get()));
    }
    {
      const VectorPtr ox = ours(x), oy = ours(y), tx = theirs(x), ty = theirs(y);
      N_VLinearSum(a, ox.get(), b, oy.get(), ox.get());
      N_VLinearSum(a, tx.get(), b, ty.get(), tx.get());
      EXPECT_EQ(values_of(ox.get()), values_of(tx.get()));
    }
    {
      // One vector is both operands and the target, so each element becomes a x + b x and must be
      // read before it is written.
      const VectorPtr o = ours(x), t = theirs(x);
      N_VLinearSum(a, o.get(), b, o.get(), o.get());
      N_VLinearSum(a, t.get(), b, t.get(), t.get());
      EXPECT_EQ(values_of(o.get()), values_of(t.get()));
    }
  }
}

TEST_F(SerialVector, ElementWiseOperationsMatchSundials) {
  std::vector<double> x = random_values();
  // The two zeros differ in sign, so their inverses are plus and minus infinity, which do compare
  // unequal: a lost sign would be seen.
  x[3] = 0.0;  // for the inverse and quotient
  x[5] = -0.0;
  const std::vector<double> y = random_values();
  const VectorPtr ox = ours(x), oy = ours(y), oz = ours(random_values());
  const VectorPtr tx = theirs(x), ty = theirs(y), tz = theirs(random_values());
  // Captures by reference, so each call compares what the two targets hold at that moment.
  const auto expect_same = [&] { EXPECT_EQ(values_of(oz.get()), values_of(tz.get())); };

  N_VConst(0.83, oz.get());
  N_VConst(0.83, tz.get());
  expect_same();
  N_VProd(ox.get(), oy.get(), oz.get());
  N_VProd(tx.get(), ty.get(), tz.get());
  expect_same();
  // y over x, so that the zeros of x are the divisors.
  N_VDiv(oy.get(), ox.get(), oz.get());
  N_VDiv(ty.get(), tx.get(), tz.get());
  expect_same();
  N_VAbs(ox.get(), oz.get());
  N_VAbs(tx.get(), tz.get());
  expect_same();
  N_VInv(ox.get(), oz.get());
  N_VInv(tx.get(), tz.get());
  expect_same();
  N_VAddConst(ox.get(), -1.7, oz.get());
  N_VAddConst(tx.get(), -1.7, tz.get());
  expect_same();
  // 1 and -1 are cases of their own in SUNDIALS' scaling, as copy and negation; the others take
  // the general product.
  for (const double c : {1.0, -1.0, 0.0, 0.3, -7.25}) {
    SCOPED_TRACE(c);
    N_VScale(c, ox.get(), oz.get());
    N_VScale(c, tx.get(), tz.get());
    expect_same();
    // The comparison gives 1 where the magnitude of x reaches the threshold and 0 elsewhere.
    // Threshold 0 gives all ones, and 7.25 all zeros, as the values stay within -3 to 3.
    N_VCompare(std::fabs(c), ox.get(), oz.get());
    N_VCompare(std::fabs(c), tx.get(), tz.get());
    expect_same();
    // In place, SUNDIALS' scale-by branch.
    N_VScale(c, oz.get(), oz.get());
    N_VScale(c, tz.get(), tz.get());
    expect_same();
  }
  // In place, as CVODE has them.
  N_VAbs(oz.get(), oz.get());
  N_VAbs(tz.get(), tz.get());
  // The last round of the loop left only zeros in the targets. Adding 0.5 keeps the inverse
  // finite: 0.5 becomes 2, and the product ends as 2 y.
  N_VAddConst(oz.get(), 0.5, oz.get());
  N_VAddConst(tz.get(), 0.5, tz.get());
  N_VInv(oz.get(), oz.get());
  N_VInv(tz.get(), tz.get());
  N_VProd(oz.get(), oy.get(), oz.get());
  N_VProd(tz.get(), ty.get(), tz.get());
  expect_same();
}

TEST_F(SerialVector, NormsAndReductionsMatchSundials) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    // Values over many magnitudes, where the order of summation shows.
    std::vector<double> x = random_values();
    // Each element gets its own power of ten between -8 and 8; a whole vector is drawn and its
    // first value used.
    for (double& value : x) value *= std::pow(10.0, random_values(-8.0, 8.0)[0]);
    const std::vector<double> w = random_values(0.0, 1e6);
    const VectorPtr ox = ours(x), ow = ours(w), tx = theirs(x), tw = theirs(w);
    EXPECT_EQ(N_VWrmsNorm(ox.get(), ow.get()), N_VWrmsNorm(tx.get(), tw.get()));
    // The sum of squares before the mean and the root are taken, so a difference that the root
    // might round away is still seen.
    EXPECT_EQ(N_VWSqrSumLocal(ox.get(), ow.get()), N_VWSqrSumLocal(tx.get(), tw.get()));
    EXPECT_EQ(N_VMaxNorm(ox.get()), N_VMaxNorm(tx.get()));
    EXPECT_EQ(N_VMaxNormLocal(ox.get()), N_VMaxNormLocal(tx.get()));
    EXPECT_EQ(N_VMin(ox.get()), N_VMin(tx.get()));
    EXPECT_EQ(N_VMinLocal(ox.get()), N_VMinLocal(tx.get()));
  }
}

TEST_F(SerialVector, NormsOfZeroAndOfNaN) {
  const std::vector<double> zero(kN, 0.0);
  const VectorPtr oz = ours(zero), tz = theirs(zero);
  EXPECT_EQ(N_VWrmsNorm(oz.get(), oz.get()), N_VWrmsNorm(tz.get(), tz.get()));
  EXPECT_EQ(N_VMaxNorm(oz.get()), N_VMaxNorm(tz.get()));

  std::vector<double> x = random_values();
  // Not in the first place: a minimum that starts from element 0 would keep a NaN found there,
  // since comparisons with it are false.
  x[7] = std::numeric_limits<double>::quiet_NaN();
  const VectorPtr ox = ours(x), tx = theirs(x);
  // A NaN is passed over by the comparisons of the maximum and the minimum.
  EXPECT_EQ(N_VMaxNorm(ox.get()), N_VMaxNorm(tx.get()));
  EXPECT_EQ(N_VMin(ox.get()), N_VMin(tx.get()));
  // Asked of each side separately, because two NaNs never compare equal.
  EXPECT_TRUE(std::isnan(N_VWrmsNorm(ox.get(), ox.get())));
  EXPECT_TRUE(std::isnan(N_VWrmsNorm(tx.get(), tx.get())));
}

// SUNDIALS' serial vector has the fused operation off, so it does one linear
// sum per vector: ours must give what that gives.
TEST_F(SerialVector, ScaleAddMultiMatchesSundialsWithoutFusedOperations) {
  ASSERT_EQ(N_VGetVectorID(theirs(random_values()).get()), SUNDIALS_NVEC_SERIAL);
  // Vector i of the result is a[i] x + y[i]. The factors cover 1, -1, 0 and ordinary values, with
  // 1 occurring twice.
  std::vector<double> a = {1.0, -1.0, 0.0, 0.45, -3.5, 1.0};
  const auto count = static_cast<int>(a.size());
  const std::vector<double> x = random_values();
  std::vector<std::vector<double>> y;
  for (std::size_t i = 0; i < a.size(); ++i) y.push_back(random_values());

  for (const bool in_place : {false, true}) {
    SCOPED_TRACE(in_place);
    const VectorPtr ox = ours(x), tx = theirs(x);
    // Holds every vector, while the four arrays below carry the plain handles the C interface
    // takes. Growth moves the smart pointers but not the vectors, so handles already taken stay
    // valid.
    std::vector<VectorPtr> owned;
    std::vector<N_Vector> oY, oZ, tY, tZ;
    for (const std::vector<double>& start : y) {
      oY.push_back(owned.emplace_back(ours(start)).get());
      tY.push_back(owned.emplace_back(theirs(start)).get());
      // In place, the target array repeats the handles of the operands, and the results replace y.
      oZ.push_back(in_place ? oY.back() : owned.emplace_back(ours(random_values())).get());
      tZ.push_back(in_place ? tY.back() : owned.emplace_back(theirs(random_values())).get());
    }
    EXPECT_EQ(N_VScaleAddMulti(count, a.data(), ox.get(), oY.data(), oZ.data()), 0);
    EXPECT_EQ(N_VScaleAddMulti(count, a.data(), tx.get(), tY.data(), tZ.data()), 0);
    for (std::size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(values_of(oZ[i]), values_of(tZ[i])) << "vector " << i;
    }
  }
}

// CVODE makes its work vectors by cloning the one it is given, so operations missing from a clone
// would be missing from most of the integration.
TEST_F(SerialVector, ClonesHaveTheSameOperations) {
  const VectorPtr v = new_serial_vector(kLength, context.get());
  const VectorPtr clone(N_VClone(v.get()));
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(N_VGetVectorID(clone.get()), SUNDIALS_NVEC_SERIAL);
  EXPECT_EQ(N_VGetLength(clone.get()), kLength);
  // A clone has storage of its own; sharing it would let one vector overwrite the other.
  EXPECT_NE(N_VGetArrayPointer(clone.get()), N_VGetArrayPointer(v.get()));
  EXPECT_EQ(std::memcmp(clone->ops, v->ops, sizeof(*v->ops)), 0);

  const VectorPtr plain(N_VNew_Serial(kLength, context.get()));
  // If these pointers were equal, the comparisons in the other tests would set SUNDIALS' functions
  // against themselves and pass without showing anything.
  EXPECT_NE(v->ops->nvlinearsum, plain->ops->nvlinearsum);  // the operations are not SUNDIALS' own
  EXPECT_NE(v->ops->nvwrmsnorm, plain->ops->nvwrmsnorm);
}

}  // namespace
}  // namespace adm1::host
