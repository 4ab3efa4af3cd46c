#include <algorithm>
#include <cstdlib>

#include "app/studies/cluster.hpp"
#include "app/studies/runner.hpp"

namespace adm1::studies {

bool started_by_mpirun() {
  // Open MPI's launcher, PMIx and the PMI of other launchers.
  for (const char* name : {"OMPI_COMM_WORLD_SIZE", "PMIX_RANK", "PMI_SIZE"}) {
    if (std::getenv(name) != nullptr) return true;
  }
  return false;
}

std::size_t Cluster::default_jobs() const {
  return std::max<std::size_t>(1, all_cores() / static_cast<std::size_t>(std::max(local_size_, 1)));
}

}  // namespace adm1::studies
