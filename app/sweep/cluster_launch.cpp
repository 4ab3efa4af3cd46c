#include <cstdlib>

#include "app/sweep/cluster.hpp"

namespace adm1::sweep {

bool started_by_mpirun() {
  // Open MPI's launcher, PMIx and the PMI of other launchers.
  for (const char* name : {"OMPI_COMM_WORLD_SIZE", "PMIX_RANK", "PMI_SIZE"}) {
    if (std::getenv(name) != nullptr) return true;
  }
  return false;
}

}  // namespace adm1::sweep
