/*
 * Folds a run of moves into one slot: Move returns a slot only when it opens one, and later moves
 * just overwrite its point.
 */
#include "move_coalescer.h"

std::shared_ptr<MoveCoalescer::Slot> MoveCoalescer::Move(Point point) {
  std::lock_guard<std::mutex> lock(mutex);
  if (open) {
    open->point = point;
    return nullptr;
  }
  open = std::make_shared<Slot>();
  open->point = point;
  return open;
}

void MoveCoalescer::Break() {
  std::lock_guard<std::mutex> lock(mutex);
  open.reset();
}

MoveCoalescer::Point MoveCoalescer::Take(const std::shared_ptr<Slot>& slot) {
  std::lock_guard<std::mutex> lock(mutex);
  // After a Break a newer slot may be open, and it must stay open.
  if (open == slot) open.reset();
  return slot->point;
}
