// What our own host computes for one block at one point: the Octave tests
// send the same block parameters, t, x and u to this tool and to the MEX
// file and compare the answers bit for bit.
//
//   adm1_octave_reference BLOCK < request > answer
//
// The request has one line per array, "param v0 v1 ..." once per block
// parameter in order, then "t v", "x v0 v1 ..." (continuous, then discrete
// states) and "u v0 v1 ...". The answer echoes x, then "y ..." (outputs),
// "dx ..." (derivatives) and "xd ..." (discrete states after one update),
// every number printed so that it reads back as the same double.
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/block_instance.hpp"
#include "host/plugin.hpp"

namespace {

struct Request {
  std::vector<mxArray> params;
  double t = 0.0;
  std::vector<double> x;
  std::vector<double> u;
};

std::vector<double> numbers(std::istringstream& line, const std::string& what) {
  std::vector<double> values;
  std::string word;
  while (line >> word) {
    std::size_t used = 0;
    values.push_back(std::stod(word, &used));
    if (used != word.size()) throw std::runtime_error(what + ": \"" + word + "\" is not a number");
  }
  return values;
}

Request read_request(std::istream& in) {
  Request request;
  std::string text;
  bool has_t = false;
  while (std::getline(in, text)) {
    std::istringstream line(text);
    std::string key;
    if (!(line >> key)) continue;
    std::vector<double> values = numbers(line, key);
    if (key == "param") {
      request.params.emplace_back(std::move(values));
    } else if (key == "t" && values.size() == 1) {
      request.t = values.front();
      has_t = true;
    } else if (key == "x") {
      request.x = std::move(values);
    } else if (key == "u") {
      request.u = std::move(values);
    } else {
      throw std::runtime_error("unknown request line \"" + text + "\"");
    }
  }
  if (!has_t) throw std::runtime_error("the request has no line \"t VALUE\"");
  return request;
}

void copy(std::span<const double> from, std::span<double> to, const std::string& what) {
  if (from.size() != to.size()) {
    throw std::runtime_error(what + " has " + std::to_string(from.size()) + " values, the block " +
                             std::to_string(to.size()));
  }
  for (std::size_t i = 0; i < to.size(); ++i) to[i] = from[i];
}

void print(const char* key, std::span<const double> values) {
  std::printf("%s", key);
  for (const double v : values) std::printf(" %.17g", v);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: adm1_octave_reference BLOCK < request\n";
    return 2;
  }
  try {
    const Request request = read_request(std::cin);
    auto plugin =
        std::make_shared<const adm1::host::Plugin>(adm1::host::default_plugin_dir(), argv[1]);
    adm1::host::BlockInstance block(plugin, request.params);

    const auto cont = block.cont_states();
    const auto disc = block.disc_states();
    const std::span<const double> x(request.x);
    if (x.size() != cont.size() + disc.size()) {
      throw std::runtime_error("x has " + std::to_string(x.size()) + " values, the block " +
                               std::to_string(cont.size() + disc.size()) + " states");
    }
    copy(x.first(cont.size()), cont, "x (continuous part)");
    copy(x.subspan(cont.size()), disc, "x (discrete part)");
    copy(request.u, block.input(), "u");
    print("x", x);

    // Each answer from the same point, as the Octave calls are separate.
    block.outputs(request.t);
    print("y", block.output());
    block.derivatives(request.t);
    print("dx", block.derivatives_view());
    block.update(request.t);
    print("xd", block.disc_states());
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "adm1_octave_reference: " << e.what() << "\n";
    return 1;
  }
}
