// The cluster of a command built with MPI. Rank 0 keeps the count of runs
// handed out; a thread of another rank asks for its next run with the row of
// its last one and gets an index back, or "done". Rank 0's own threads take
// indices from the same count directly, while one thread of it serves the
// others.
#include <fmt/format.h>
#include <mpi.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <iostream>
#include <limits>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/formats/temporary_files.hpp"
#include "app/studies/cluster.hpp"
#include "app/studies/runner.hpp"

namespace adm1::studies {
namespace {

constexpr int kAsk = 1;     // worker -> rank 0: [index of the row or kNone][row text]
constexpr int kAnswer = 2;  // rank 0 -> worker: the next index or kNone
constexpr std::uint64_t kNone = ~std::uint64_t{0};
constexpr auto kPause = std::chrono::microseconds(50);

void check(int code, const char* call) {
  if (code == MPI_SUCCESS) return;
  char text[MPI_MAX_ERROR_STRING];
  int length = 0;
  MPI_Error_string(code, text, &length);
  throw std::runtime_error(fmt::format("{} failed: {}", call, std::string_view(text, length)));
}

std::string ask_message(std::uint64_t index, const std::string& row) {
  std::string message(sizeof index, '\0');
  std::memcpy(message.data(), &index, sizeof index);
  return message + row;
}

// Rank 0's share of the work and its service to the other ranks.
void lead(std::size_t count, std::size_t jobs, int remote_threads,
          const std::function<std::string(std::size_t)>& make_row,
          const std::function<void(std::size_t, std::string)>& put) {
  std::mutex mutex;
  std::size_t handed = 0;
  const auto take = [&]() -> std::optional<std::size_t> {
    const std::lock_guard lock(mutex);
    if (handed == count) return std::nullopt;
    return handed++;
  };
  std::exception_ptr service_failure;
  std::thread service([&] {
    try {
      int stopped = 0;
      std::vector<char> buffer;
      while (stopped < remote_threads) {
        // Polled with pauses: a blocking probe would spin a whole core on
        // what is mostly waiting.
        MPI_Status status;
        int arrived = 0;
        for (;;) {
          check(MPI_Iprobe(MPI_ANY_SOURCE, kAsk, MPI_COMM_WORLD, &arrived, &status), "MPI_Iprobe");
          if (arrived != 0) break;
          std::this_thread::sleep_for(kPause);
        }
        int length = 0;
        check(MPI_Get_count(&status, MPI_CHAR, &length), "MPI_Get_count");
        buffer.resize(static_cast<std::size_t>(length));
        check(MPI_Recv(buffer.data(), length, MPI_CHAR, status.MPI_SOURCE, kAsk, MPI_COMM_WORLD,
                       MPI_STATUS_IGNORE),
              "MPI_Recv");
        std::uint64_t done = kNone;
        if (buffer.size() < sizeof done) throw std::runtime_error("a short message from a rank");
        std::memcpy(&done, buffer.data(), sizeof done);
        if (done != kNone) {
          put(static_cast<std::size_t>(done),
              std::string(buffer.begin() + sizeof done, buffer.end()));
        }
        const std::optional<std::size_t> next = take();
        const std::uint64_t answer = next ? std::uint64_t{*next} : kNone;
        if (!next) ++stopped;
        check(MPI_Send(&answer, 1, MPI_UINT64_T, status.MPI_SOURCE, kAnswer, MPI_COMM_WORLD),
              "MPI_Send");
      }
    } catch (...) {
      service_failure = std::current_exception();
    }
  });
  try {
    run_on_threads(jobs, take, [&](std::size_t i) { put(i, make_row(i)); });
  } catch (...) {
    {
      const std::lock_guard lock(mutex);
      handed = count;  // the other ranks get "done" at their next ask
    }
    service.join();
    throw;
  }
  service.join();
  if (service_failure) std::rethrow_exception(service_failure);
}

// Another rank's threads: each asks, runs, and sends back, one run at a time.
void follow(std::size_t jobs, const std::function<std::string(std::size_t)>& make_row) {
  std::mutex mpi;  // one thread talks to rank 0 at a time, ask and answer together
  const auto work = [&] {
    std::string message = ask_message(kNone, {});
    for (;;) {
      std::uint64_t index = kNone;
      {
        const std::lock_guard lock(mpi);
        check(MPI_Send(message.data(), static_cast<int>(message.size()), MPI_CHAR, 0, kAsk,
                       MPI_COMM_WORLD),
              "MPI_Send");
        check(MPI_Recv(&index, 1, MPI_UINT64_T, 0, kAnswer, MPI_COMM_WORLD, MPI_STATUS_IGNORE),
              "MPI_Recv");
      }
      if (index == kNone) return;
      message = ask_message(index, make_row(static_cast<std::size_t>(index)));
    }
  };
  std::vector<std::thread> threads;
  for (std::size_t i = 1; i < jobs; ++i) threads.emplace_back(work);
  std::exception_ptr failure;
  try {
    work();
  } catch (...) {
    failure = std::current_exception();
  }
  for (std::thread& t : threads) t.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

Cluster::Cluster() {
  if (!started_by_mpirun()) return;
  int provided = MPI_THREAD_SINGLE;
  check(MPI_Init_thread(nullptr, nullptr, MPI_THREAD_SERIALIZED, &provided), "MPI_Init_thread");
  started_ = true;
  if (provided < MPI_THREAD_SERIALIZED) {
    throw std::runtime_error("MPI gives no MPI_THREAD_SERIALIZED, which the sharing of runs needs");
  }
  check(MPI_Comm_rank(MPI_COMM_WORLD, &rank_), "MPI_Comm_rank");
  check(MPI_Comm_size(MPI_COMM_WORLD, &size_), "MPI_Comm_size");
  MPI_Comm node = MPI_COMM_NULL;
  check(MPI_Comm_split_type(MPI_COMM_WORLD, MPI_COMM_TYPE_SHARED, rank_, MPI_INFO_NULL, &node),
        "MPI_Comm_split_type");
  const int got = MPI_Comm_size(node, &local_size_);
  MPI_Comm_free(&node);
  check(got, "MPI_Comm_size");
}

Cluster::~Cluster() {
  if (started_) MPI_Finalize();
}

bool Cluster::all(bool ok) const {
  if (size_ == 1) return ok;
  int mine = ok ? 1 : 0;
  int every = 0;
  check(MPI_Allreduce(&mine, &every, 1, MPI_INT, MPI_LAND, MPI_COMM_WORLD), "MPI_Allreduce");
  return every != 0;
}

std::string Cluster::from_rank_0(const std::string& text) const {
  if (size_ == 1) return text;
  std::uint64_t length = rank_ == 0 ? text.size() : 0;
  check(MPI_Bcast(&length, 1, MPI_UINT64_T, 0, MPI_COMM_WORLD), "MPI_Bcast");
  if (length > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
    throw std::runtime_error("a study of more than 2 GiB cannot be sent to the ranks");
  }
  std::string shared = rank_ == 0 ? text : std::string(length, '\0');
  check(MPI_Bcast(shared.data(), static_cast<int>(length), MPI_CHAR, 0, MPI_COMM_WORLD),
        "MPI_Bcast");
  return shared;
}

std::optional<Cluster::RankFailure> Cluster::first_failure(int status,
                                                           const std::string& message) const {
  if (size_ == 1) {
    if (status == 0) return std::nullopt;
    return RankFailure{0, status, message};
  }
  const int mine = status == 0 ? size_ : rank_;
  int first = size_;
  check(MPI_Allreduce(&mine, &first, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD), "MPI_Allreduce");
  if (first == size_) return std::nullopt;
  int shared_status = rank_ == first ? status : 0;
  check(MPI_Bcast(&shared_status, 1, MPI_INT, first, MPI_COMM_WORLD), "MPI_Bcast");
  std::uint64_t length = rank_ == first ? message.size() : 0;
  check(MPI_Bcast(&length, 1, MPI_UINT64_T, first, MPI_COMM_WORLD), "MPI_Bcast");
  constexpr std::uint64_t kLongest = 1 << 16;  // a message, not a file
  length = std::min(length, kLongest);
  std::string text = rank_ == first ? message.substr(0, length) : std::string(length, '\0');
  check(MPI_Bcast(text.data(), static_cast<int>(length), MPI_CHAR, first, MPI_COMM_WORLD),
        "MPI_Bcast");
  return RankFailure{first, shared_status, std::move(text)};
}

void Cluster::abort(std::string_view command, int status, std::string_view message) const {
  formats::TemporaryFiles::of_process().remove_all();  // exit() runs no destructor
  std::cerr << command << ": rank " << rank_ << ": " << message << std::endl;
  if (size_ > 1) MPI_Abort(MPI_COMM_WORLD, status);
  std::exit(status);
}

void Cluster::share(std::size_t count, std::size_t jobs,
                    const std::function<std::string(std::size_t)>& make_row,
                    const std::function<void(std::size_t, std::string)>& put) const {
  jobs = std::max<std::size_t>(jobs, 1);
  if (size_ == 1) {
    for_each_index(count, jobs, [&](std::size_t i) { put(i, make_row(i)); });
    return;
  }
  // Rank 0 learns how many threads will ask, to know when all have stopped.
  const int mine = rank_ == 0 ? 0 : static_cast<int>(jobs);
  int remote_threads = 0;
  check(MPI_Reduce(&mine, &remote_threads, 1, MPI_INT, MPI_SUM, 0, MPI_COMM_WORLD), "MPI_Reduce");
  if (rank_ == 0) {
    lead(count, jobs, remote_threads, make_row, put);
  } else {
    follow(jobs, make_row);
  }
}

}  // namespace adm1::studies
