// The Monte Carlo study the sweep benchmarks time: 1,000 default 200-day runs
// over two uptake constants, one study so that their figures compare.
#pragma once

namespace adm1::bench {

inline constexpr const char* kMonteCarloStudy =
    "[parameters]\n"
    "k_dis = { distribution = \"uniform\", min = 0.4, max = 0.6 }\n"
    "k_m_ac = { distribution = \"uniform\", min = 6.4, max = 9.6 }\n"
    "[sampling]\nmethod = \"latin-hypercube\"\nsamples = 1000\nseed = 1\n"
    "[record]\nend = [\"pH\", \"q_gas_norm\", \"S_ac\"]\nmean = [\"q_gas_norm\"]\n";

}  // namespace adm1::bench
