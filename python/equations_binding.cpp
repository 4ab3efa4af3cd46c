// The ODE digester's equations at one point, for an integrator outside the
// engine: the same derivatives and Jacobian the digester_ode block hands the
// host, so that another integrator (SciPy's, in bench/work_precision_scipy.py)
// can be set against ours on the very same model.
#include <fmt/format.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <memory>
#include <string>

#include "model/derivatives.hpp"
#include "model/jacobian.hpp"
#include "model/layout.hpp"
#include "model/parameters.hpp"
#include "model/volumes.hpp"
#include "python/bindings.hpp"
#include "text/input_error.hpp"

namespace adm1::python {
namespace {

namespace m = model;
using Array = py::array_t<double, py::array::c_style | py::array::forcecast>;

// A vector of `n` numbers, or an InputError naming what it should hold.
const double* checked(const Array& a, std::size_t n, const char* what) {
  if (a.ndim() != 1 || static_cast<std::size_t>(a.shape(0)) != n) {
    throw text::InputError(
        fmt::format("{}: expected {} values, got an array of {}", what, n, a.size()));
  }
  return a.data();
}

class OdeEquations {
 public:
  explicit OdeEquations(const scenarios::Scenario& s)
      : p_(m::load_parameters(s.parameters.data())), v_(m::load_volumes(s.volumes.data())) {}

  [[nodiscard]] Array derivatives(const Array& x, const Array& u) const {
    const double* xs = checked(x, m::state::kCount, "state");
    const double* us = checked(u, m::influent::kCount, "influent");
    Array dx(static_cast<py::ssize_t>(m::state::kCount));
    m::derivatives<m::kFullyKinetic>(p_, v_, xs, us, dx.mutable_data());
    return dx;
  }

  [[nodiscard]] Array jacobian(const Array& x, const Array& u) const {
    const double* xs = checked(x, m::state::kCount, "state");
    const double* us = checked(u, m::influent::kCount, "influent");
    const auto J = std::make_unique<m::DenseJacobian>();
    m::jacobian<m::kFullyKinetic>(p_, v_, xs, us, *J);
    constexpr auto n = static_cast<py::ssize_t>(m::state::kCount);
    Array out({n, n});
    auto a = out.mutable_unchecked<2>();
    for (py::ssize_t i = 0; i < n; ++i) {
      for (py::ssize_t j = 0; j < n; ++j) {
        a(i, j) = (*J)(static_cast<std::size_t>(i), static_cast<std::size_t>(j));
      }
    }
    return out;
  }

 private:
  m::Parameters p_;
  m::Volumes v_;
};

}  // namespace

void bind_equations(py::module_& mod) {
  py::class_<OdeEquations>(
      mod, "OdeEquations",
      "The ODE digester's right-hand side and Jacobian for one scenario's parameters and "
      "volumes: the equations the engine integrates, for another integrator to drive.")
      .def(py::init<const scenarios::Scenario&>(), py::arg("scenario"))
      .def("derivatives", &OdeEquations::derivatives, py::arg("state"), py::arg("influent"),
           "d state/dt (per day) at the 42 states and the 33 influent values.")
      .def("jacobian", &OdeEquations::jacobian, py::arg("state"), py::arg("influent"),
           "The 42 x 42 matrix d(d state/dt)/d state, rows by derivative.");
}

}  // namespace adm1::python
