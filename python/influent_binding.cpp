// A dynamic influent from what a notebook holds: a pandas DataFrame, a dict
// of arrays, or the path of a CSV file, checked as an influent file is.
#include <fmt/format.h>
#include <pybind11/numpy.h>

#include <string>
#include <vector>

#include "app/core/influent_source.hpp"
#include "app/formats/influent_csv.hpp"
#include "app/formats/text_file.hpp"
#include "python/bindings.hpp"
#include "text/input_error.hpp"
#include "text/shown.hpp"

namespace adm1::python {
namespace {

// The name of a column, which must be text.
std::string column_name(const py::handle& key, std::string_view source) {
  // A label that is not text, such as the integer 3, is refused rather than turned into a name;
  // its repr goes into the message.
  if (!py::isinstance<py::str>(key)) {
    throw text::InputError(fmt::format("{}: column names must be text, not {}", source,
                                       py::repr(key).cast<std::string>()));
  }
  return key.cast<std::string>();
}

// A column's numbers, as doubles.
formats::InfluentColumn column(std::string name, const py::handle& values,
                               std::string_view source) {
  // An empty optional from double_array means the values could not be read, and `reason` then
  // completes the message below.
  std::string reason;
  const std::optional<DoubleArray> array = double_array(values, reason);
  if (!array) {
    throw text::InputError(
        fmt::format("{}: column {} does not hold numbers ({})", source, text::shown(name), reason));
  }
  // The handle is tested before ndim() is asked, so a null array is not dereferenced. A scalar (0
  // dimensions) and a table (2) are refused; an empty one-dimensional array passes and gives a
  // column without values.
  if (!*array || array->ndim() != 1) {
    throw text::InputError(
        fmt::format("{}: column {} must be one-dimensional", source, text::shown(name)));
  }
  // The copy reads size() doubles in a row, so it relies on DoubleArray being contiguous.
  const double* data = array->data();
  return {std::move(name), std::vector<double>(data, data + array->size())};
}

std::vector<formats::InfluentColumn> frame_columns(const py::handle& frame) {
  constexpr std::string_view kSource = "influent DataFrame";
  std::vector<formats::InfluentColumn> columns;
  bool has_time = false;
  const py::object iloc = frame.attr("iloc");
  py::ssize_t position = 0;
  for (const py::handle key : frame.attr("columns")) {
    std::string name = column_name(key, kSource);
    has_time = has_time || name == "time";
    // Taken by position, as iloc[:, 0], then iloc[:, 1]: two columns of the same name each keep
    // their own values, where a lookup by label would give a two-column table.
    const py::object values =
        iloc[py::make_tuple(py::slice(py::none(), py::none(), py::none()), py::int_(position++))];
    columns.push_back(column(std::move(name), values, kSource));
  }
  // A `time` column wins, and the index is then ignored. Otherwise the index is appended as the
  // last column, so time need not come first in the result.
  if (!has_time) {
    const py::object index = frame.attr("index");
    const py::object index_name = index.attr("name");
    // The type is checked before the cast, which would throw on an index named by a number.
    if (index_name.is_none() || !py::isinstance<py::str>(index_name) ||
        index_name.cast<std::string>() != "time") {
      throw text::InputError(
          fmt::format("{}: no `time` column (d), and the index is not named `time`", kSource));
    }
    columns.push_back(column("time", index, kSource));
  }
  return columns;
}

std::vector<formats::InfluentColumn> mapping_columns(const py::handle& mapping) {
  constexpr std::string_view kSource = "influent dict";
  std::vector<formats::InfluentColumn> columns;
  for (const py::handle key : mapping.attr("keys")()) {
    columns.push_back(column(column_name(key, kSource), mapping[key], kSource));
  }
  return columns;
}

bool is_path(const py::handle& h) {
  return py::isinstance<py::str>(h) || py::hasattr(h, "__fspath__");
}

}  // namespace

std::optional<scenarios::InfluentTable> influent_from_python(const py::handle& influent,
                                                             const scenarios::Scenario& s) {
  if (influent.is_none()) {
    return core::dynamic_influent(s);
  }
  if (is_path(influent)) {
    // os.fspath leaves text as it is and turns a path object into its text.
    return formats::read_influent_csv(
        py::module_::import("os").attr("fspath")(influent).cast<std::string>());
  }
  // Tested before the dict case: a DataFrame also has keys() and [], and read as a mapping it
  // would lose a time held in its index.
  if (py::hasattr(influent, "columns") && py::hasattr(influent, "iloc")) {
    return formats::influent_table(frame_columns(influent), "influent DataFrame");
  }
  if (py::hasattr(influent, "keys") && py::hasattr(influent, "__getitem__")) {
    return formats::influent_table(mapping_columns(influent), "influent dict");
  }
  throw text::InputError(
      fmt::format("influent: {} is not an influent; give a pandas DataFrame, a "
                  "dict of arrays or the path of a CSV file",
                  py::repr(influent).cast<std::string>()));
}

}  // namespace adm1::python
