// An influent characterised from lab analyses: each substrate's samples
// characterised with its own settings, the substrates mixed by flow at every
// sample time of any of them, and every balance of every sample kept for the
// report. What `adm1 influent`, a scenario's [influent] lab and Python's
// characterise share.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "scenarios/characterisation.hpp"
#include "scenarios/influent_table.hpp"

namespace adm1::scenarios {

// One substrate's analyses as read, with the settings of its characterisation.
struct Substrate {
  std::string name;                // its lab file's name without the extension
  std::string source;              // the file (or data frame) as messages name it
  std::vector<LabSample> samples;  // in increasing time
  std::vector<std::size_t> lines;  // the source's line of each sample
  bool timed = false;              // the samples have times; else one sample, a constant feed
  CharacterisationSettings settings;
};

struct CharacterisedSample {
  std::size_t substrate = 0;  // index into LabInfluent::substrates
  std::size_t line = 0;       // the lab file's line (a data frame's row)
  double time = 0.0;          // d
  double pH = 0.0;            // measured, at which the charge balance closes
  Characterised result;
};

struct LabInfluent {
  std::vector<std::string> substrates;  // names
  std::vector<std::string> sources;     // each substrate's file as messages name it
  std::vector<CharacterisedSample> samples;
  // The mixed influent: `time` and every concentration with Q_D and T_D.
  InfluentTable table;
  // Every substrate a single sample without a time: the feed is constant.
  bool constant = false;
  // What the readers and the characterisation said beyond the numbers, each
  // with where it came from.
  std::vector<std::string> notes;
};

// The influent elements a characterisation fills: every concentration, Q_D
// and T_D (the pass_ elements stay the scenario's).
inline constexpr std::size_t kCharacterisedCount = model::influent::T_D + 1;

// Throws text::InputError "SOURCE:LINE: ..." for a sample the
// characterisation refuses, and for substrates whose flows sum to zero.
[[nodiscard]] LabInfluent characterise_substrates(std::span<const Substrate> substrates,
                                                  const ParameterVector& parameters);

// `constant` with the characterised elements replaced by the mix's first row
// (a constant feed's only one).
[[nodiscard]] InfluentVector constant_lab_influent(const LabInfluent& lab,
                                                   const InfluentVector& constant);

}  // namespace adm1::scenarios
