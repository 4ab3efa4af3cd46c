// Streams in the influent's layout between units of a plant: a share of one
// stream's flow, and the mixing of several by flow. Pure functions.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>

#include "model/layout.hpp"

namespace adm1::model {

// The stream with its flow scaled by `share`; concentrations, temperature
// and passed values stay as they are, since a split does not change them.
inline void share_stream(std::span<const double> in, double share, std::span<double> out) {
  std::copy_n(in.begin(), influent::kCount, out.begin());
  out[influent::Q_D] = share * in[influent::Q_D];
}

// `streams` holds `count` streams one after another, each influent::kCount
// wide. The flows add up; every other element (concentrations, temperature,
// passed values) is the flow-weighted mean, so that the loads add up too.
// With no flow at all nothing is carried, and the plain mean keeps the
// elements finite and unchanged for equal streams.
inline void mix_streams(std::span<const double> streams, std::size_t count, std::span<double> out) {
  constexpr std::size_t w = influent::kCount;
  double Q = 0.0;
  for (std::size_t k = 0; k < count; ++k) Q += streams[k * w + influent::Q_D];
  for (std::size_t i = 0; i < w; ++i) {
    if (i == influent::Q_D) continue;
    double sum = 0.0;
    for (std::size_t k = 0; k < count; ++k) {
      const double weight = Q > 0.0 ? streams[k * w + influent::Q_D] : 1.0;
      sum += weight * streams[k * w + i];
    }
    out[i] = sum / (Q > 0.0 ? Q : static_cast<double>(count));
  }
  out[influent::Q_D] = Q;
}

}  // namespace adm1::model
