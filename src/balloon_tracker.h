// The balloon a tray shows now, and how it ended. The shell's balloon
// messages do not say which balloon they are about, so they are taken to be
// about the latest one this tray asked for; the tracker keeps that one and
// tells its owner, once, how it ended. Nothing here knows about JavaScript
// or a desktop.
#ifndef QUILLBOX_BALLOON_TRACKER_H_
#define QUILLBOX_BALLOON_TRACKER_H_

#include <functional>

enum class BalloonOutcome { kClicked, kClosed, kTimeout, kReplaced, kRemoved };

// The outcome's name as scripts read it.
const char* BalloonOutcomeName(BalloonOutcome outcome);

class BalloonTracker {
 public:
  // Called once, when the balloon ends.
  using Done = std::function<void(BalloonOutcome)>;

  // A balloon the shell took becomes the current one; the one before it, if
  // any, has been replaced. `done` may be empty for a balloon whose end
  // nobody waits for.
  void Begin(Done done);
  // The shell showed the current balloon. False when there is none.
  bool Shown();
  // The shell ended the current balloon this way. False, with nothing ended,
  // when there is none, and for a close before the current balloon showed
  // that replaced another: that close is the shell taking the replaced one
  // away.
  bool End(BalloonOutcome outcome);
  // The icon or its balloon went away on this side (destroyed, hidden, or
  // the shell restarted without it).
  void Remove() { Finish(BalloonOutcome::kRemoved); }
  bool current() const { return active; }

 private:
  void Finish(BalloonOutcome outcome);

  Done done;
  bool active = false;
  bool shown = false;
  bool replacedAnother = false;
};

#endif  // QUILLBOX_BALLOON_TRACKER_H_
