/*
 * Turns the lab samples of one or more substrates into a single influent table. Each sample is
 * characterised on its own; then, at every distinct sample time, each substrate's own table is
 * read and the results are mixed into one row. A refusal while characterising or mixing is
 * rethrown as an input error that says where it arose. For a constant feed, the first mixed row
 * can then be laid over a scenario's influent vector.
 */
#include "scenarios/lab_influent.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "text/input_error.hpp"
#include "text/number_text.hpp"

namespace adm1::scenarios {

namespace in = model::influent;

namespace {

// One substrate's characterised samples as an influent table, so that the
// mix can read it at any time as a run reads an influent.
InfluentTable substrate_table(const std::vector<CharacterisedSample>& samples,
                              std::size_t substrate) {
  InfluentTable table;
  for (std::size_t i = 0; i < kCharacterisedCount; ++i) {
    table.columns.push_back(static_cast<in::Index>(i));
  }
  for (const CharacterisedSample& s : samples) {
    if (s.substrate != substrate) continue;
    table.times.push_back(s.time);
    table.lines.push_back(s.line);
    // Values are stored row after row, kCharacterisedCount to a sample, in the same order as the
    // columns pushed above; changing one without the other would shift every later row.
    table.values.insert(table.values.end(), s.result.influent.begin(),
                        s.result.influent.begin() + kCharacterisedCount);
  }
  return table;
}

}  // namespace

LabInfluent characterise_substrates(std::span<const Substrate> substrates,
                                    const ParameterVector& parameters) {
  LabInfluent out;
  out.constant = true;
  for (std::size_t k = 0; k < substrates.size(); ++k) {
    const Substrate& t = substrates[k];
    out.substrates.push_back(t.name);
    out.sources.push_back(t.source);
    out.constant = out.constant && !t.timed;
    for (std::size_t r = 0; r < t.samples.size(); ++r) {
      const std::string where = fmt::format("{}:{}", t.source, t.lines[r]);
      try {
        CharacterisedSample sample{k, t.lines[r], t.samples[r].time, t.samples[r].pH,
                                   characterise(t.samples[r], t.settings, parameters)};
        // The notes are read before the sample is moved into out.samples below.
        for (const std::string& note : sample.result.notes) {
          out.notes.push_back(fmt::format("{}: {}", where, note));
        }
        out.samples.push_back(std::move(sample));
      } catch (const CharacterisationError& e) {
        throw text::InputError(fmt::format("{}: {}", where, e.what()));
      }
    }
  }
  // Every time any substrate was sampled; between them the run interpolates.
  std::vector<double> times;
  for (const CharacterisedSample& s : out.samples) times.push_back(s.time);
  std::sort(times.begin(), times.end());
  // unique drops only neighbouring duplicates, so the sort must come first: samples at 0, 7 and 0,
  // 5 give the times 0, 5, 7.
  times.erase(std::unique(times.begin(), times.end()), times.end());
  std::vector<InfluentTable> substrate_tables;
  for (std::size_t k = 0; k < substrates.size(); ++k) {
    substrate_tables.push_back(substrate_table(out.samples, k));
  }
  out.table.source = substrates.size() == 1 ? substrates.front().source : "the mixed substrates";
  for (std::size_t i = 0; i < kCharacterisedCount; ++i) {
    out.table.columns.push_back(static_cast<in::Index>(i));
  }
  const InfluentVector none{};
  for (const double t : times) {
    std::vector<InfluentVector> at(substrates.size());
    for (std::size_t k = 0; k < substrates.size(); ++k) {
      influent_at(substrate_tables[k], none, t, at[k]);
    }
    InfluentVector mixed;
    try {
      mixed = mix(at);
    } catch (const CharacterisationError& e) {
      throw text::InputError(
          fmt::format("{} at time {} d: {}", out.table.source, text::number_text(t), e.what()));
    }
    out.table.times.push_back(t);
    // The mixed rows have no source line, so they are numbered from 1; the time is pushed first to
    // make the size the row's number.
    out.table.lines.push_back(out.table.times.size());
    out.table.values.insert(out.table.values.end(), mixed.begin(),
                            mixed.begin() + kCharacterisedCount);
  }
  return out;
}

InfluentVector constant_lab_influent(const LabInfluent& lab, const InfluentVector& constant) {
  InfluentVector out = constant;
  // Needs at least one mixed row. Elements after T_D keep the values of `constant`.
  std::copy_n(lab.table.values.begin(), kCharacterisedCount, out.begin());
  return out;
}

}  // namespace adm1::scenarios
