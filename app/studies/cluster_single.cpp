// The cluster of a command built without MPI: this process alone.
#include <cstdlib>
#include <iostream>
#include <stdexcept>

#include "app/formats/temporary_files.hpp"
#include "app/studies/cluster.hpp"
#include "app/studies/runner.hpp"

namespace adm1::studies {

// Checked on construction, so a launch under mpirun fails before share() can compute a row.
Cluster::Cluster() {
  if (started_by_mpirun()) {
    throw std::runtime_error(
        "started by mpirun, but this adm1 was built without MPI: every rank would run the whole "
        "sweep; rebuild with Open MPI installed (libopenmpi-dev) or run without mpirun");
  }
}

Cluster::~Cluster() = default;

// With one process, what holds for every rank is what holds here.
bool Cluster::all(bool ok) const { return ok; }

std::string Cluster::from_rank_0(const std::string& text) const { return text; }

// A status of 0 means success; anything else, negative values included, becomes a failure of rank
// 0.
std::optional<Cluster::RankFailure> Cluster::first_failure(int status,
                                                           const std::string& message) const {
  if (status == 0) return std::nullopt;
  return RankFailure{0, status, message};
}

void Cluster::abort(std::string_view command, int status, std::string_view message) const {
  formats::TemporaryFiles::of_process().remove_all();  // exit() runs no destructor
  std::cerr << command << ": " << message << '\n';
  std::exit(status);
}

// put gets each row straight from the call that made it, with no gathering in between, so with
// several jobs it must cope with being called from whichever thread ran make_row.
void Cluster::share(std::size_t count, std::size_t jobs,
                    const std::function<std::string(std::size_t)>& make_row,
                    const std::function<void(std::size_t, std::string)>& put) const {
  for_each_index(count, jobs, [&](std::size_t i) { put(i, make_row(i)); });
}

}  // namespace adm1::studies
