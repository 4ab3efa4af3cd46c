// Runs shared among the ranks of an MPI job (when the command is built with
// MPI and started by mpirun), each rank on its own threads: rank 0 hands out
// run indices one at a time to whichever thread asks, so slow runs hold no
// one back, and receives every row. Without MPI, or outside mpirun, a
// cluster of one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace adm1::studies {

class Cluster {
 public:
  // Starts MPI if this process was started by mpirun; throws
  // std::runtime_error if it was but the command has no MPI built in, or MPI
  // cannot give what the sharing needs.
  Cluster();
  Cluster(const Cluster&) = delete;
  Cluster& operator=(const Cluster&) = delete;
  Cluster(Cluster&&) = delete;
  Cluster& operator=(Cluster&&) = delete;
  ~Cluster();

  [[nodiscard]] int rank() const { return rank_; }
  [[nodiscard]] int size() const { return size_; }
  [[nodiscard]] bool writes() const { return rank_ == 0; }
  // The ranks on this machine, this one included: they share its cores.
  [[nodiscard]] int local_size() const { return local_size_; }
  // The threads a rank takes by default: its share of this machine's cores.
  [[nodiscard]] std::size_t default_jobs() const;

  // True on every rank if `ok` is true on all of them, so that all ranks stop
  // together when one cannot go on (e.g. a file only one of them can read).
  [[nodiscard]] bool all(bool ok) const;

  // Rank 0's `text` on every rank; collective.
  [[nodiscard]] std::string from_rank_0(const std::string& text) const;

  // A failure of one rank and what it said.
  struct RankFailure {
    int rank;
    int status;
    std::string message;
  };
  // Collective: `status` 0 where this rank is ready; otherwise its status
  // and message. Every rank gets the failure of the lowest failing rank, or
  // nothing, so that all stop together and rank 0 can say which rank failed
  // and why.
  [[nodiscard]] std::optional<RankFailure> first_failure(int status,
                                                         const std::string& message) const;

  // Ends the whole job from any rank: "adm1 COMMAND: rank N: MESSAGE" on
  // standard error, then every rank ends with `status`. Used when a rank
  // fails while the others wait for it.
  [[noreturn]] void abort(std::string_view command, int status, std::string_view message) const;

  // Computes the rows 0 .. count-1 with `make_row` on `jobs` threads of every
  // rank and hands each to `put` on rank 0 (in any order, from any thread).
  // `make_row` must not throw.
  void share(std::size_t count, std::size_t jobs,
             const std::function<std::string(std::size_t)>& make_row,
             const std::function<void(std::size_t, std::string)>& put) const;

 private:
  int rank_ = 0;
  int size_ = 1;
  int local_size_ = 1;
  bool started_ = false;
};

// Whether the environment says mpirun started this process.
[[nodiscard]] bool started_by_mpirun();

}  // namespace adm1::studies
