// The cluster of a command built without MPI: this process alone.
#include <stdexcept>

#include "app/studies/cluster.hpp"
#include "app/studies/runner.hpp"

namespace adm1::studies {

Cluster::Cluster() {
  if (started_by_mpirun()) {
    throw std::runtime_error(
        "started by mpirun, but this adm1 was built without MPI: every rank would run the whole "
        "sweep; rebuild with Open MPI installed (libopenmpi-dev) or run without mpirun");
  }
}

Cluster::~Cluster() = default;

bool Cluster::all(bool ok) const { return ok; }

void Cluster::share(std::size_t count, std::size_t jobs,
                    const std::function<std::string(std::size_t)>& make_row,
                    const std::function<void(std::size_t, std::string)>& put) const {
  for_each_index(count, jobs, [&](std::size_t i) { put(i, make_row(i)); });
}

}  // namespace adm1::studies
