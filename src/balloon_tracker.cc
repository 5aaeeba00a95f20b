/*
 * Holds one balloon's callback and flags. Replacement, an end reported by the shell and removal
 * all go through Finish, which clears active before it calls out, so a callback runs at most once.
 */
#include "balloon_tracker.h"

#include <utility>

const char* BalloonOutcomeName(BalloonOutcome outcome) {
  switch (outcome) {
    case BalloonOutcome::kClicked:
      return "clicked";
    case BalloonOutcome::kClosed:
      return "closed";
    case BalloonOutcome::kTimeout:
      return "timeout";
    case BalloonOutcome::kReplaced:
      return "replaced";
    case BalloonOutcome::kRemoved:
      return "removed";
  }
  return "removed";
}

void BalloonTracker::Begin(Done next) {
  // Read before Finish, which clears active.
  const bool hadOne = active;
  Finish(BalloonOutcome::kReplaced);
  done = std::move(next);
  active = true;
  shown = false;
  replacedAnother = hadOne;
}

bool BalloonTracker::Shown() {
  if (!active) return false;
  shown = true;
  return true;
}

bool BalloonTracker::End(BalloonOutcome outcome) {
  if (!active) return false;
  // Begin A, Begin B, then kClosed before Shown returns false and B stays current; once Shown has
  // run, kClosed ends B.
  if (outcome == BalloonOutcome::kClosed && !shown && replacedAnother)
    return false;
  Finish(outcome);
  return true;
}

void BalloonTracker::Finish(BalloonOutcome outcome) {
  if (!active) return;
  active = false;
  // Taken out first: the callback may begin the next balloon.
  Done finished = std::move(done);
  done = nullptr;
  if (finished) finished(outcome);
}
