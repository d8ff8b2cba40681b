#include "ops/worker_pool.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace vorsal::ops {

int RunWorkers(int count, const std::function<void(int)>& body,
               const std::function<void(int)>& not_started) {
  count = std::clamp(count, 1, kMaxConnections);
  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(count - 1));
  int started = 1;
  for (int i = 1; i < count; ++i) {
    try {
      threads.emplace_back(body, i);
      ++started;
    } catch (const std::system_error&) {
      // Out of threads: the job goes on with the workers it has.
      not_started(i);
    }
  }
  body(0);
  for (std::thread& thread : threads) thread.join();
  return started;
}

}  // namespace vorsal::ops
