// Pointer moves on their way from a desktop's thread to the JavaScript
// thread, folded together while one is still waiting: a pointer swept over
// the icon reports far more moves than a listener needs, and each would
// otherwise take its own turn in the queue. Only a move that is the latest
// thing on its way takes in the next one, so moves never overtake the
// clicks and other events between them. Nothing here knows about trays.
#ifndef QUILLBOX_MOVE_COALESCER_H_
#define QUILLBOX_MOVE_COALESCER_H_

#include <cstdint>
#include <memory>
#include <mutex>

class MoveCoalescer {
 public:
  struct Point {
    int32_t x = 0;
    int32_t y = 0;
  };
  // One delivery that is on its way; what it delivers may still change.
  class Slot;

  // Desktop's thread. Null when the move was folded into the one waiting,
  // which will now deliver this point; otherwise a new delivery to post,
  // whose closure calls Take.
  std::shared_ptr<Slot> Move(Point point);
  // Desktop's thread, before it posts any other event: moves after it start
  // a delivery of their own.
  void Break();
  // Delivering thread: the latest point of the slot's moves. A move that
  // comes after this starts a new delivery.
  Point Take(const std::shared_ptr<Slot>& slot);

 private:
  std::mutex mutex;
  // The delivery on its way that the next move may join, or null.
  std::shared_ptr<Slot> open;
};

class MoveCoalescer::Slot {
 private:
  friend class MoveCoalescer;
  Point point;
};

#endif  // QUILLBOX_MOVE_COALESCER_H_
