#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "ops/job_retry.h"

namespace vorsal::ops {
namespace {

constexpr int kReset = -42245;  // a data connection reset: transient

// -par: the connections' retries draw on one count for the job; each draws
// a number of its own, and none past the count.
TEST(JobRetry, ConnectionsShareTheJobsCount) {
  JobRetry job(3);
  constexpr int kConnections = 8;
  std::vector<std::unique_ptr<JobRetry>> connections;
  connections.reserve(kConnections);
  for (int i = 0; i < kConnections; ++i) connections.push_back(std::make_unique<JobRetry>(job));
  std::vector<int> took(kConnections, 0);
  {
    std::vector<std::jthread> threads;
    threads.reserve(kConnections);
    for (int i = 0; i < kConnections; ++i) {
      threads.emplace_back([&, i] { took[i] = connections[i]->TakesReconnect(kReset, 0) ? 1 : 0; });
    }
  }
  int taken = 0;
  for (int i = 0; i < kConnections; ++i) {
    taken += took[i];
    EXPECT_EQ(connections[i]->pending(), took[i] == 1) << i;
  }
  EXPECT_EQ(taken, 3);
  EXPECT_EQ(job.used(), 3);
  EXPECT_EQ(connections[0]->used(), 3);  // each connection reads the job's count
}

TEST(JobRetry, APendingRetryDrawsOnceAndPermanentFailuresDrawNone) {
  JobRetry job(2);
  JobRetry connection(job);
  EXPECT_FALSE(connection.TakesReconnect(-47100, 550));  // a 5xx: not retried
  EXPECT_EQ(job.used(), 0);
  EXPECT_TRUE(connection.TakesReconnect(kReset, 0));
  EXPECT_TRUE(connection.TakesReconnect(-42145, 0));  // the same retry, named by the later failure
  EXPECT_EQ(job.used(), 1);
  EXPECT_TRUE(job.TakesReconnect(kReset, 0));  // the job's own draws on the same count
  EXPECT_EQ(job.used(), 2);
  JobRetry other(job);
  EXPECT_FALSE(other.TakesReconnect(kReset, 0));  // none left
}

}  // namespace
}  // namespace vorsal::ops
