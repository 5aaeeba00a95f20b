// The cross-thread call queue, run against the real libuv: each test owns a
// fresh loop and drives it from the test's own thread, which therefore plays
// the part of the JavaScript thread.
#include "async_call.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

class AsyncQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(uv_loop_init(&loop), 0);
    loop_open = true;
  }

  void TearDown() override {
    if (!loop_open) return;
    // The queues of the test are gone by now; running the loop lets their
    // close callbacks free the handles, and a handle still open would make
    // the loop refuse to close.
    uv_run(&loop, UV_RUN_DEFAULT);
    EXPECT_EQ(uv_loop_close(&loop), 0) << "a handle was left open";
  }

  // A handler that runs each closure and counts the calls.
  async_queue::handler_type Counting() {
    return [this](async_queue::closure& fn) {
      ++handled;
      fn();
    };
  }

  uv_loop_t loop;
  bool loop_open = false;
  int handled = 0;
};

TEST_F(AsyncQueueTest, PostsFromSeveralThreadsKeepEachThreadsOrder) {
  constexpr int kThreads = 4;
  constexpr int kPosts = 5000;
  constexpr std::size_t kTotal = std::size_t(kThreads) * kPosts;
  async_queue queue(&loop, Counting());
  ASSERT_TRUE(queue.ready());

  // Touched by the closures only, so only ever on this thread.
  std::vector<std::pair<int, int>> arrivals;
  arrivals.reserve(kTotal);
  // The hold keeps uv_run going until the last closure has arrived.
  queue.hold();
  std::vector<int> failed_posts(kThreads, 0);
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPosts; ++i) {
        int result = queue.post([&, t, i] {
          arrivals.emplace_back(t, i);
          if (arrivals.size() == kTotal) queue.release();
        });
        if (result != 0) ++failed_posts[t];
      }
    });
  }
  uv_run(&loop, UV_RUN_DEFAULT);
  for (auto& poster : posters) poster.join();

  ASSERT_EQ(arrivals.size(), kTotal);
  EXPECT_EQ(handled, int(kTotal));
  std::vector<int> next(kThreads, 0);
  for (const auto& [thread, sequence] : arrivals) {
    ASSERT_EQ(sequence, next[thread]) << "thread " << thread << " out of order";
    ++next[thread];
  }
  EXPECT_EQ(failed_posts, std::vector<int>(kThreads, 0));
}

TEST_F(AsyncQueueTest, PostsBeforeTheLoopTurnsAllRunInItsNextTurn) {
  async_queue queue(&loop, Counting());
  // Without a hold nothing keeps the loop alive, and uv_run would not turn
  // it at all.
  queue.hold();
  std::vector<int> order;
  for (int i = 0; i < 5; ++i)
    ASSERT_EQ(queue.post([&order, i] { order.push_back(i); }), 0);
  EXPECT_TRUE(order.empty()) << "post ran a closure before the loop did";

  // libuv folds the five wake-ups into one callback, so a single turn runs
  // them all only if one drain empties the queue.
  uv_run(&loop, UV_RUN_NOWAIT);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(handled, 5);
}

TEST_F(AsyncQueueTest, ClosurePostedDuringADrainRunsLastInTheSameDrain) {
  async_queue queue(&loop, Counting());
  queue.hold();
  std::vector<std::string> order;
  int inner_post = -2;
  queue.post([&] {
    order.push_back("first");
    inner_post = queue.post([&] { order.push_back("posted by first"); });
  });
  queue.post([&] { order.push_back("second"); });

  uv_run(&loop, UV_RUN_NOWAIT);
  EXPECT_EQ(inner_post, 0);
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "posted by first"}));

  // The inner post signalled again, but its closure has already run: the
  // next turn's callback finds the queue empty and must hand nothing on.
  uv_run(&loop, UV_RUN_NOWAIT);
  EXPECT_EQ(handled, 3);
  EXPECT_EQ(order.size(), 3u);
}

// Fails the first wake-up, then wakes the loop as libuv does.
int signal_calls = 0;
int FailFirstSignal(uv_async_t* handle) {
  return signal_calls++ == 0 ? -1 : uv_async_send(handle);
}

TEST_F(AsyncQueueTest, ClosureOfAFailedSignalRunsAfterTheNextPost) {
  signal_calls = 0;
  async_queue queue(&loop, Counting(), FailFirstSignal);
  queue.hold();
  std::vector<int> order;
  EXPECT_EQ(queue.post([&] { order.push_back(1); }), -1);
  uv_run(&loop, UV_RUN_NOWAIT);
  EXPECT_TRUE(order.empty()) << "nothing woke the loop, yet a closure ran";

  EXPECT_EQ(queue.post([&] { order.push_back(2); }), 0);
  uv_run(&loop, UV_RUN_NOWAIT);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(signal_calls, 2);
}

TEST_F(AsyncQueueTest, DestroyedQueueDropsItsClosuresUnrunAndClosesItsHandle) {
  bool ran = false;
  auto capture = std::make_shared<int>(0);
  std::weak_ptr<int> watch = capture;
  {
    async_queue queue(&loop, Counting());
    // Held and signalled: neither may outlive the queue.
    queue.hold();
    ASSERT_EQ(queue.post([capture, &ran] { ran = true; }), 0);
    ASSERT_EQ(queue.post([capture, &ran] { ran = true; }), 0);
    capture.reset();
    EXPECT_FALSE(watch.expired());
  }
  EXPECT_TRUE(watch.expired()) << "a queued closure outlived the queue";

  // Returns once the close callback has run; a wake-up still delivered to the
  // freed queue would be a use after free.
  EXPECT_EQ(uv_run(&loop, UV_RUN_DEFAULT), 0);
  EXPECT_FALSE(ran);
  EXPECT_EQ(handled, 0);
}

// No case covers a queue whose handle could not be bound (ready() false):
// on Linux uv_async_init cannot fail once uv_loop_init has succeeded, since
// the loop opens its wake-up descriptor for its own async handle, and there
// is no other honest way to make libuv refuse.

struct HoldCase {
  const char* name;
  std::string steps;  // '+' is hold(), '-' is release()
  std::string alive;  // after each step: '1' when the loop is kept alive
};

const HoldCase kHoldCases[] = {
    {"hold_then_release", "+-", "10"},
    {"nested_holds_need_as_many_releases", "++--", "1110"},
    {"release_without_hold_is_ignored", "-+-", "010"},
    {"holds_again_after_release", "+-+-", "1010"},
};

class AsyncQueueHoldTest : public AsyncQueueTest,
                           public ::testing::WithParamInterface<HoldCase> {};

TEST_P(AsyncQueueHoldTest, LoopIsAliveExactlyWhileHeld) {
  const HoldCase& c = GetParam();
  ASSERT_EQ(c.steps.size(), c.alive.size());
  async_queue queue(&loop, Counting());
  EXPECT_FALSE(uv_loop_alive(&loop)) << "a new queue keeps the loop alive";
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    if (c.steps[i] == '+')
      queue.hold();
    else
      queue.release();
    EXPECT_EQ(uv_loop_alive(&loop) != 0, c.alive[i] == '1') << "after step " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Steps, AsyncQueueHoldTest, ::testing::ValuesIn(kHoldCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Holds the loop, has another thread post a closure that releases it after a
// pause long enough for an unheld loop to have returned, and runs the loop.
void ExpectHoldKeepsLoopUntilRelease(uv_loop_t* loop, async_queue& queue) {
  ASSERT_TRUE(queue.ready());
  bool ran = false;
  int post_result = -2;
  queue.hold();
  std::thread poster([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    post_result = queue.post([&] {
      ran = true;
      queue.release();
    });
  });
  EXPECT_EQ(uv_run(loop, UV_RUN_DEFAULT), 0);
  // The closure sets the flag on this thread, before uv_run can return.
  EXPECT_TRUE(ran) << "the loop returned while held";
  poster.join();
  EXPECT_EQ(post_result, 0);
}

TEST_F(AsyncQueueTest, HoldKeepsTheLoopRunningForALatePost) {
  async_queue queue(&loop, Counting());
  ExpectHoldKeepsLoopUntilRelease(&loop, queue);
}

// The module's own queue refuses posts until it is started, and once bound
// to the default loop works the same way as any other.
TEST(NodeAsyncCallTest, ProcessQueueRunsPostsOnTheDefaultLoop) {
  EXPECT_FALSE(node_async_call::queue().ready());
  EXPECT_EQ(node_async_call::queue().post([] {}), -1);
  node_async_call::start(uv_default_loop());
  ASSERT_TRUE(node_async_call::queue().ready());
  ExpectHoldKeepsLoopUntilRelease(uv_default_loop(), node_async_call::queue());
  node_async_call::stop();
  EXPECT_FALSE(node_async_call::queue().ready());
  // The closed handle's memory is handed back when the loop runs its close
  // callback.
  uv_run(uv_default_loop(), UV_RUN_DEFAULT);
}

}  // namespace
