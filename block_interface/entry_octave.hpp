// The entry adapter of the Octave build: mexFunction answers the classic
// command-line S-function protocol
//
//   [sys, x0, str, ts] = BLOCK(t, x, u, flag, P0, P1, ...)
//
//   flag 0  sys = [continuous states, discrete states, outputs, inputs, 0,
//                  direct feedthrough, sample times], x0 = initial states
//                  (continuous then discrete), str = [], ts = [period offset]
//   flag 1  sys = derivatives of the continuous states
//   flag 2  sys = discrete states after one update
//   flag 3  sys = outputs
//   flag 9  terminate, sys = []
//
// The protocol has no Jacobian request, so a block's Jacobian callback is
// never called here and its declared number of non-zeros is not reported:
// Octave's integrators form their own Jacobians by differences.
//
// Every call builds a block context on the stack from Octave's arrays and
// keeps nothing afterwards, so the block sees exactly what our own host gives
// it. Octave hands us arbitrary values, so every array is checked against
// what the block reads before the first callback runs; a bad call becomes an
// Octave error with an identifier "adm1:BLOCK:problem" and never a read past
// an array.
#pragma once

#include <array>
#include <charconv>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "block_interface/block_table.hpp"
#include "block_interface/invoke.hpp"
#include "block_interface/matrix.hpp"

namespace adm1::block_interface::octave {

// Positions of the protocol's arguments.
enum Argument : int { kTime = 0, kStates = 1, kInput = 2, kFlag = 3, kFirstParam = 4 };
inline constexpr int kMaxReturns = 4;  // sys, x0, str, ts

enum class Flag { sizes = 0, derivatives = 1, update = 2, outputs = 3, terminate = 9 };

// A refused call: the last part of the error identifier and the message.
struct Failure {
  std::string problem;  // e.g. "badParameter"
  std::string message;
};

// A numeric result before it becomes an Octave matrix (column-major).
struct Matrix {
  std::vector<double> values;
  std::size_t rows = 0;
  std::size_t cols = 0;
};

inline Matrix column(std::vector<double> values) {
  const std::size_t n = values.size();
  return Matrix{std::move(values), n, n == 0 ? std::size_t{0} : std::size_t{1}};
}

struct Answer {
  Matrix sys;
  Matrix x0;  // flag 0 only
  Matrix ts;  // flag 0 only
};

using Outcome = std::variant<Answer, Failure>;

inline std::string usage(const BlockTable& b) {
  std::string call = "[sys, x0, str, ts] = " + std::string(b.name) + "(t, x, u, flag";
  for (std::size_t k = 0; k < b.params.size(); ++k) call += ", P" + std::to_string(k);
  return call + ")";
}

inline bool is_real_double(const mxArray* a) {
  return mxIsDouble(a) && !mxIsComplex(a) && !mxIsSparse(a);
}

// What an array is, for a message about one that is not a real double array.
inline std::string kind_of(const mxArray* a) {
  std::string kind = mxGetClassName(a);
  if (mxIsSparse(a)) kind = "sparse " + kind;
  if (mxIsComplex(a)) kind = "complex " + kind;
  return kind;
}

// The shortest text that reads back as the same double.
inline std::string number(double v) {
  std::array<char, 32> text{};
  const auto result = std::to_chars(text.data(), text.data() + text.size(), v);
  return {text.data(), result.ptr};
}

inline std::string elements(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " element" : " elements");
}

inline bool is_scalar_double(const mxArray* a) {
  return is_real_double(a) && mxGetNumberOfElements(a) == 1;
}

inline std::variant<Flag, Failure> read_flag(const mxArray* a) {
  const Failure bad{"badFlag", "flag must be one of the real scalars 0, 1, 2, 3 or 9"};
  if (!is_scalar_double(a)) return bad;
  const double f = *mxGetPr(a);
  for (const Flag known :
       {Flag::sizes, Flag::derivatives, Flag::update, Flag::outputs, Flag::terminate}) {
    if (f == static_cast<double>(static_cast<int>(known))) return known;
  }
  return Failure{bad.problem, bad.message + ", got " + number(f)};
}

// The block parameters against what the block reads without a check. The
// count is judged after the sizes callback, which is where a level 2 block
// itself notices a wrong count.
inline std::optional<Failure> check_params(const BlockTable& b, const SimStruct& S) {
  const auto& required = b.params;
  const auto supplied = static_cast<std::size_t>(S.params_count);
  if (supplied != required.size() || S.sizes.num_params != S.params_count) {
    std::string list;
    for (std::size_t k = 0; k < required.size(); ++k) {
      list += (k == 0 ? "P0 " : ", P" + std::to_string(k) + " ") + std::string(required[k].what);
    }
    return Failure{"badParameterCount", "expects " + std::to_string(required.size()) +
                                            " block parameters after t, x, u and flag (" + list +
                                            "), got " + std::to_string(supplied) + "; call as " +
                                            usage(b)};
  }
  for (std::size_t k = 0; k < required.size(); ++k) {
    const mxArray* p = S.params[k];
    const std::string which =
        "block parameter P" + std::to_string(k) + " (" + std::string(required[k].what) + ")";
    if (!is_real_double(p)) {
      return Failure{"badParameter",
                     which + " must be an array of real doubles, got " + kind_of(p)};
    }
    const std::size_t n = mxGetNumberOfElements(p);
    if (n < required[k].min_elements) {
      return Failure{"badParameter", which + " has " + elements(n) + ", needs at least " +
                                         std::to_string(required[k].min_elements)};
    }
  }
  return std::nullopt;
}

// What a block declared, checked before any buffer is sized from it.
inline std::optional<Failure> check_sizes(const SimSizes& s) {
  if (s.num_cont_states < 0 || s.num_disc_states < 0 || s.input_width < 0 || s.output_width < 0) {
    return Failure{"badBlock", "declares a negative number of states or port elements"};
  }
  if (s.num_sample_times != 1) {
    return Failure{"badBlock", "declares " + std::to_string(s.num_sample_times) +
                                   " sample times; this adapter runs blocks with exactly one"};
  }
  return std::nullopt;
}

inline std::size_t count(int_T n) { return static_cast<std::size_t>(n); }
inline std::size_t input_width(const SimSizes& s) {
  return s.num_input_ports > 0 ? count(s.input_width) : 0;
}
inline std::size_t output_width(const SimSizes& s) {
  return s.num_output_ports > 0 ? count(s.output_width) : 0;
}

// One call's arrays: the block context points into these, never into
// Octave's own arrays, so a block cannot write to a value of the caller.
struct Buffers {
  std::vector<double> states;  // continuous, then discrete
  std::vector<double> derivatives;
  std::vector<double> input;
  std::vector<const double*> input_ptrs;
  std::vector<double> outputs;

  explicit Buffers(const SimSizes& s)
      : states(count(s.num_cont_states) + count(s.num_disc_states), 0.0),
        derivatives(count(s.num_cont_states), 0.0),
        input(input_width(s), 0.0),
        outputs(output_width(s), 0.0) {
    input_ptrs.reserve(input.size());
    for (const double& v : input) input_ptrs.push_back(&v);
  }

  void bind(SimStruct& S) {
    S.cont_states = states.data();
    S.disc_states = states.data() + S.sizes.num_cont_states;
    S.derivatives = derivatives.data();
    S.inputs = input.data();
    S.input_ptrs = input_ptrs.data();
    S.outputs = outputs.data();
  }

  [[nodiscard]] std::vector<double> disc_states(const SimSizes& s) const {
    return {states.begin() + s.num_cont_states, states.end()};
  }
};

inline Answer sizes_answer(const BlockTable& b, SimStruct& S) {
  invoke_initialize_sample_times(b, &S);
  Buffers buffers(S.sizes);
  buffers.bind(S);
  invoke_initialize_conditions(b, &S);

  const SimSizes& s = S.sizes;
  Answer answer;
  answer.sys =
      Matrix{{static_cast<double>(s.num_cont_states), static_cast<double>(s.num_disc_states),
              static_cast<double>(output_width(s)), static_cast<double>(input_width(s)), 0.0,
              static_cast<double>(s.direct_feedthrough), static_cast<double>(s.num_sample_times)},
             1,
             7};
  answer.x0 = column(std::move(buffers.states));
  answer.ts = Matrix{{S.sample_period, S.sample_offset}, 1, 2};
  return answer;
}

// t, x and u of flags 1, 2 and 3. A block without direct feedthrough does not
// read its input for its outputs, so there u may be [] (it is then zeros),
// which lets a host loop ask a solver for its outputs before the first
// digester output exists.
inline std::optional<Failure> check_signals(Flag flag, const SimStruct& S,
                                            const mxArray* const* prhs) {
  const SimSizes& s = S.sizes;
  if (!is_scalar_double(prhs[kTime])) {
    return Failure{"badTime",
                   "t must be a real double scalar, got " +
                       (is_real_double(prhs[kTime]) ? elements(mxGetNumberOfElements(prhs[kTime]))
                                                    : kind_of(prhs[kTime]))};
  }
  const std::size_t nx = count(s.num_cont_states) + count(s.num_disc_states);
  const mxArray* x = prhs[kStates];
  if (!is_real_double(x) || mxGetNumberOfElements(x) != nx) {
    return Failure{"badState",
                   "x must be a real double vector of " + elements(nx) + " (" +
                       std::to_string(s.num_cont_states) + " continuous, then " +
                       std::to_string(s.num_disc_states) + " discrete states), got " +
                       (is_real_double(x) ? elements(mxGetNumberOfElements(x)) : kind_of(x))};
  }
  const std::size_t nu = input_width(s);
  const mxArray* u = prhs[kInput];
  const bool may_omit = flag == Flag::outputs && s.direct_feedthrough == 0;
  if (is_real_double(u) && may_omit && mxGetNumberOfElements(u) == 0) return std::nullopt;
  if (!is_real_double(u) || mxGetNumberOfElements(u) != nu) {
    return Failure{"badInput",
                   "u must be a real double vector of " + elements(nu) +
                       " (the input width), got " +
                       (is_real_double(u) ? elements(mxGetNumberOfElements(u)) : kind_of(u))};
  }
  return std::nullopt;
}

inline void copy_in(const mxArray* a, std::vector<double>& to) {
  const std::size_t n = mxGetNumberOfElements(a);
  const double* from = mxGetPr(a);
  for (std::size_t i = 0; i < n && i < to.size(); ++i) to[i] = from[i];
}

inline Answer signal_answer(const BlockTable& b, Flag flag, SimStruct& S,
                            const mxArray* const* prhs) {
  Buffers buffers(S.sizes);
  copy_in(prhs[kStates], buffers.states);
  copy_in(prhs[kInput], buffers.input);
  buffers.bind(S);
  S.time = *mxGetPr(prhs[kTime]);

  Answer answer;
  switch (flag) {
    case Flag::derivatives:
      invoke_derivatives(b, &S);
      answer.sys = column(std::move(buffers.derivatives));
      break;
    case Flag::update:
      invoke_update(b, &S);
      answer.sys = column(buffers.disc_states(S.sizes));
      break;
    case Flag::outputs:
      invoke_outputs(b, &S);
      answer.sys = column(std::move(buffers.outputs));
      break;
    case Flag::sizes:
    case Flag::terminate:
      break;
  }
  return answer;
}

inline Outcome answer(const BlockTable& b, int nlhs, int nrhs, const mxArray* const* prhs) {
  if (nlhs > kMaxReturns) {
    return Failure{"badCall", "returns at most 4 values; call as " + usage(b)};
  }
  if (nrhs < kFirstParam) {
    return Failure{"badCall", "needs t, x, u and flag; call as " + usage(b)};
  }
  const auto flag = read_flag(prhs[kFlag]);
  if (const auto* failure = std::get_if<Failure>(&flag)) return *failure;

  SimStruct S{};
  S.params = prhs + kFirstParam;
  S.params_count = nrhs - kFirstParam;
  S.max_ports = 1;
  invoke_initialize_sizes(b, &S);
  if (auto failure = check_params(b, S)) return *std::move(failure);
  if (auto failure = check_sizes(S.sizes)) return *std::move(failure);

  switch (std::get<Flag>(flag)) {
    case Flag::sizes:
      return sizes_answer(b, S);
    case Flag::terminate: {
      Buffers buffers(S.sizes);
      buffers.bind(S);
      invoke_terminate(b, &S);
      return Answer{};
    }
    case Flag::derivatives:
    case Flag::update:
    case Flag::outputs:
      break;
  }
  if (auto failure = check_signals(std::get<Flag>(flag), S, prhs)) return *std::move(failure);
  return signal_answer(b, std::get<Flag>(flag), S, prhs);
}

inline mxArray* to_octave(const Matrix& m) {
  mxArray* a =
      mxCreateDoubleMatrix(static_cast<mwSize>(m.rows), static_cast<mwSize>(m.cols), mxREAL);
  double* to = mxGetPr(a);
  for (std::size_t i = 0; i < m.values.size(); ++i) to[i] = m.values[i];
  return a;
}

}  // namespace adm1::block_interface::octave

namespace adm1::block_interface {

inline void enter(const BlockTable& table, int nlhs, mxArray* plhs[], int nrhs,
                  const mxArray* prhs[]) {
  const octave::Outcome outcome = octave::answer(table, nlhs, nrhs, prhs);
  if (const auto* failure = std::get_if<octave::Failure>(&outcome)) {
    const std::string id = "adm1:" + std::string(table.name) + ":" + failure->problem;
    // Octave puts the block's name in front of the message and unwinds from
    // here; "%s" keeps any character of the message from being a format.
    mexErrMsgIdAndTxt(id.c_str(), "%s", failure->message.c_str());
    return;
  }
  const auto& answer = std::get<octave::Answer>(outcome);
  // Octave always takes plhs[0], even for nlhs 0 (it becomes ans).
  plhs[0] = octave::to_octave(answer.sys);
  if (nlhs > 1) plhs[1] = octave::to_octave(answer.x0);
  if (nlhs > 2) plhs[2] = octave::to_octave(octave::Matrix{});
  if (nlhs > 3) plhs[3] = octave::to_octave(answer.ts);
}

}  // namespace adm1::block_interface
