// The folding of pointer moves: which moves start a delivery, what each
// delivery hands over, and that moves never overtake the events between
// them, with one thread moving while another delivers.
#include "move_coalescer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Point = MoveCoalescer::Point;

// What a desktop's thread posts, in order: a move's slot or another event.
struct Posted {
  std::shared_ptr<MoveCoalescer::Slot> move;
  int event = 0;
};

TEST(MoveCoalescer, FoldsMovesIntoTheWaitingDeliveryUntilItIsTaken) {
  MoveCoalescer moves;
  auto first = moves.Move({1, 2});
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(moves.Move({3, 4}), nullptr);
  EXPECT_EQ(moves.Move({5, 6}), nullptr);
  const Point delivered = moves.Take(first);
  EXPECT_EQ(delivered.x, 5);
  EXPECT_EQ(delivered.y, 6);
  // Once taken, the next move needs a delivery of its own.
  auto second = moves.Move({7, 8});
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(moves.Take(second).x, 7);
}

TEST(MoveCoalescer, AnEventBetweenMovesKeepsThemApart) {
  MoveCoalescer moves;
  auto before = moves.Move({1, 1});
  ASSERT_NE(before, nullptr);
  moves.Break();
  auto after = moves.Move({2, 2});
  ASSERT_NE(after, nullptr) << "a move after the event joined the one before it";
  EXPECT_EQ(moves.Move({3, 3}), nullptr);
  // The delivery before the event hands over its own move, not a later one.
  EXPECT_EQ(moves.Take(before).x, 1);
  EXPECT_EQ(moves.Take(after).x, 3);
  // Taking the earlier delivery last must not close a later one.
  auto third = moves.Move({4, 4});
  moves.Break();
  auto fourth = moves.Move({5, 5});
  EXPECT_EQ(moves.Take(third).x, 4);
  EXPECT_EQ(moves.Move({6, 6}), nullptr);
  EXPECT_EQ(moves.Take(fourth).x, 6);
}

// One thread reports moves with rising x and, every so often, an event
// numbered by the x it came after; another delivers. Whatever the timing,
// the delivered sequence rises, every event comes after the moves before it
// and before those after it, and the last move is delivered.
TEST(MoveCoalescer, KeepsTheOrderAcrossThreads) {
  constexpr int kMoves = 200000;
  MoveCoalescer moves;
  std::mutex queueMutex;
  std::deque<Posted> queue;
  std::atomic<bool> done{false};
  std::thread desktop([&] {
    for (int x = 1; x <= kMoves; x++) {
      if (x % 97 == 0) {
        moves.Break();
        std::lock_guard<std::mutex> lock(queueMutex);
        queue.push_back({nullptr, x});
      }
      if (auto slot = moves.Move({x, -x})) {
        std::lock_guard<std::mutex> lock(queueMutex);
        queue.push_back({std::move(slot), 0});
      }
    }
    done.store(true);
  });
  std::vector<std::pair<char, int>> delivered;
  for (;;) {
    const bool finished = done.load();
    std::deque<Posted> batch;
    {
      std::lock_guard<std::mutex> lock(queueMutex);
      batch.swap(queue);
    }
    for (const Posted& posted : batch) {
      if (posted.move) {
        const Point point = moves.Take(posted.move);
        ASSERT_EQ(point.y, -point.x);
        delivered.push_back({'m', point.x});
      } else {
        delivered.push_back({'e', posted.event});
      }
    }
    if (finished && batch.empty()) break;
  }
  desktop.join();
  ASSERT_FALSE(delivered.empty());
  int lastMove = 0;
  int events = 0;
  for (const auto& [kind, value] : delivered) {
    if (kind == 'm') {
      EXPECT_GT(value, lastMove);
      lastMove = value;
    } else {
      // The event came after move value-1 and before move value.
      EXPECT_EQ(lastMove, value - 1);
      events++;
    }
  }
  EXPECT_EQ(lastMove, kMoves);
  EXPECT_EQ(events, kMoves / 97);
}

}  // namespace
