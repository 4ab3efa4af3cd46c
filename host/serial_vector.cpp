#include "host/serial_vector.hpp"

#include <nvector/nvector_serial.h>

#include <cmath>
#include <cstddef>
#include <span>

namespace adm1::host {
namespace {

// The serial vector's own length and data, without a call through the table.
std::span<double> values(N_Vector v) {
  const auto* const content = static_cast<N_VectorContent_Serial>(v->content);
  return {content->data, static_cast<std::size_t>(content->length)};
}

// The operations, named after the fields of N_Vector_Ops. Each does what
// SUNDIALS' serial vector does with the same arithmetic, down to the order of
// the operands and of summation and the special cases of the coefficients,
// since a different but equivalent formula may round differently. Element i of
// the result is written only after element i of the operands is read, so the
// result may be one of the operands, as CVODE often has it.

// y += a x, with SUNDIALS' cases for a = 1 and a = -1.
void axpy(const double a, N_Vector x, N_Vector y) {
  const std::span<const double> xs = values(x);
  const std::span<double> ys = values(y);
  const std::size_t n = ys.size();
  if (a == 1.0) {
    for (std::size_t i = 0; i < n; ++i) ys[i] += xs[i];
  } else if (a == -1.0) {
    for (std::size_t i = 0; i < n; ++i) ys[i] -= xs[i];
  } else {
    for (std::size_t i = 0; i < n; ++i) ys[i] += a * xs[i];
  }
}

// z = f(x_i, y_i) element by element.
template <typename F>
void combine(N_Vector x, N_Vector y, N_Vector z, const F f) {
  const std::span<const double> xs = values(x);
  const std::span<const double> ys = values(y);
  const std::span<double> zs = values(z);
  const std::size_t n = zs.size();
  for (std::size_t i = 0; i < n; ++i) zs[i] = f(xs[i], ys[i]);
}

// z = f(x_i) element by element.
template <typename F>
void map(N_Vector x, N_Vector z, const F f) {
  const std::span<const double> xs = values(x);
  const std::span<double> zs = values(z);
  const std::size_t n = zs.size();
  for (std::size_t i = 0; i < n; ++i) zs[i] = f(xs[i]);
}

// z = a x + b y, through the same branches as N_VLinearSum_Serial, in its order.
void linear_sum(const double a, N_Vector x, const double b, N_Vector y, N_Vector z) {
  if (b == 1.0 && z == y) return axpy(a, x, y);
  if (a == 1.0 && z == x) return axpy(b, y, x);
  if (a == 1.0 && b == 1.0) return combine(x, y, z, [](double u, double v) { return u + v; });
  if (a == 1.0 && b == -1.0) return combine(x, y, z, [](double u, double v) { return u - v; });
  if (a == -1.0 && b == 1.0) return combine(y, x, z, [](double u, double v) { return u - v; });
  if (a == 1.0) return combine(y, x, z, [b](double u, double v) { return (b * u) + v; });
  if (b == 1.0) return combine(x, y, z, [a](double u, double v) { return (a * u) + v; });
  if (a == -1.0) return combine(y, x, z, [b](double u, double v) { return (b * u) - v; });
  if (b == -1.0) return combine(x, y, z, [a](double u, double v) { return (a * u) - v; });
  if (a == b) return combine(x, y, z, [a](double u, double v) { return a * (u + v); });
  if (a == -b) return combine(x, y, z, [a](double u, double v) { return a * (u - v); });
  combine(x, y, z, [a, b](double u, double v) { return (a * u) + (b * v); });
}

void constant(const double c, N_Vector z) {
  for (double& value : values(z)) value = c;
}

void product(N_Vector x, N_Vector y, N_Vector z) {
  combine(x, y, z, [](double u, double v) { return u * v; });
}

void quotient(N_Vector x, N_Vector y, N_Vector z) {
  combine(x, y, z, [](double u, double v) { return u / v; });
}

// z = c x; c = 1 and c = -1 give a copy and a negation there, the same values.
void scale(const double c, N_Vector x, N_Vector z) {
  if (c == 1.0) return map(x, z, [](double u) { return u; });
  if (c == -1.0) return map(x, z, [](double u) { return -u; });
  map(x, z, [c](double u) { return c * u; });
}

void absolute(N_Vector x, N_Vector z) {
  map(x, z, [](double u) { return std::fabs(u); });
}

void inverse(N_Vector x, N_Vector z) {
  map(x, z, [](double u) { return 1.0 / u; });
}

void add_constant(N_Vector x, const double b, N_Vector z) {
  map(x, z, [b](double u) { return u + b; });
}

// z_i = 1 where |x_i| >= c, else 0.
void compare(const double c, N_Vector x, N_Vector z) {
  map(x, z, [c](double u) { return std::fabs(u) >= c ? 1.0 : 0.0; });
}

// Largest |x_i|, starting from 0, so that NaNs are passed over as there.
double max_norm(N_Vector x) {
  double largest = 0.0;
  for (const double value : values(x)) {
    if (std::fabs(value) > largest) largest = std::fabs(value);
  }
  return largest;
}

double minimum(N_Vector x) {
  const std::span<const double> xs = values(x);
  double smallest = xs[0];
  for (std::size_t i = 1; i < xs.size(); ++i) {
    if (xs[i] < smallest) smallest = xs[i];
  }
  return smallest;
}

// The sum of (x_i w_i)^2, from the first element to the last.
double weighted_square_sum(N_Vector x, N_Vector w) {
  const std::span<const double> xs = values(x);
  const std::span<const double> ws = values(w);
  double sum = 0.0;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    const double product = xs[i] * ws[i];
    sum += product * product;
  }
  return sum;
}

// sqrt(sum / N), and 0 for a sum that is not positive, as SUNRsqrt has it.
double wrms_norm(N_Vector x, N_Vector w) {
  const double mean = weighted_square_sum(x, w) / static_cast<double>(values(x).size());
  return mean <= 0.0 ? 0.0 : std::sqrt(mean);
}

// Z_i = a_i x + Y_i, one linear sum each, as SUNDIALS does when, as in its
// serial vector by default, the fused operation is off: CVODE calls this at
// every corrector iteration, and the call through SUNDIALS' loop costs more
// than the sums.
int scale_add_multi(const int count, double* const a, N_Vector x, N_Vector* const Y,
                    N_Vector* const Z) {
  const std::span<const double> coefficients(a, static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < coefficients.size(); ++i) {
    linear_sum(coefficients[i], x, 1.0, Y[i], Z[i]);
  }
  return 0;
}

}  // namespace

VectorPtr new_serial_vector(const sunindextype length, SUNContext context) noexcept {
  VectorPtr vector(N_VNew_Serial(length, context));
  if (vector == nullptr) return nullptr;
  N_Vector_Ops ops = vector->ops;
  ops->nvlinearsum = linear_sum;
  ops->nvconst = constant;
  ops->nvprod = product;
  ops->nvdiv = quotient;
  ops->nvscale = scale;
  ops->nvabs = absolute;
  ops->nvinv = inverse;
  ops->nvaddconst = add_constant;
  ops->nvcompare = compare;
  ops->nvmaxnorm = max_norm;
  ops->nvmin = minimum;
  ops->nvwsqrsumlocal = weighted_square_sum;
  ops->nvwrmsnorm = wrms_norm;
  // Local reductions are the same sums on one process.
  ops->nvmaxnormlocal = max_norm;
  ops->nvminlocal = minimum;
  ops->nvscaleaddmulti = scale_add_multi;
  return vector;
}

}  // namespace adm1::host
