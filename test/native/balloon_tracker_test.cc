// The tray's current balloon: which of the shell's messages end it, and how.
#include "balloon_tracker.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

// Runs the steps, one letter each: a digit begins balloon number n, S shows,
// C clicks, H hides, T times out, R removes. Gives what the balloons heard,
// as "n:outcome", and, after a '|', the steps the tracker said counted.
std::string Heard(const std::string& steps) {
  BalloonTracker tracker;
  std::vector<std::string> heard;
  std::string counted;
  for (char step : steps) {
    bool took = true;
    switch (step) {
      case 'S':
        took = tracker.Shown();
        break;
      case 'C':
        took = tracker.End(BalloonOutcome::kClicked);
        break;
      case 'H':
        took = tracker.End(BalloonOutcome::kClosed);
        break;
      case 'T':
        took = tracker.End(BalloonOutcome::kTimeout);
        break;
      case 'R':
        tracker.Remove();
        break;
      default: {
        const std::string label(1, step);
        tracker.Begin([&heard, label](BalloonOutcome outcome) {
          heard.push_back(label + ":" + BalloonOutcomeName(outcome));
        });
      }
    }
    if (took && step != 'R' && (step < '0' || step > '9')) counted += step;
  }
  std::string out;
  for (const std::string& entry : heard) out += entry + " ";
  return out + "|" + counted;
}

struct Case {
  const char* name;
  const char* steps;
  const char* expected;
};

const Case kCases[] = {
    {"a click after showing", "1SC", "1:clicked |SC"},
    {"a close after showing", "1SH", "1:closed |SH"},
    {"a timeout after showing", "1ST", "1:timeout |ST"},
    {"an end without a showing", "1T", "1:timeout |T"},
    {"a close without a showing of a first balloon", "1H", "1:closed |H"},
    {"messages with no balloon count for nothing", "SCHT", "|"},
    {"messages after the end count for nothing", "1SCSHT", "1:clicked |SC"},
    {"a second balloon replaces the first", "12SC", "1:replaced 2:clicked |SC"},
    {"the replaced one's close is not the new one's", "12HSH", "1:replaced 2:closed |SH"},
    {"until the new one has shown", "12SSH", "1:replaced 2:closed |SSH"},
    {"a timeout before showing still ends the new one", "12T", "1:replaced 2:timeout |T"},
    {"one begun after the last ended replaces nothing", "1C2H", "1:clicked 2:closed |CH"},
    {"removal ends the current one", "1SR", "1:removed |S"},
    {"removal with none does nothing", "R1C", "1:clicked |C"},
    {"a chain of replacements", "123R", "1:replaced 2:replaced 3:removed |"},
};

class BalloonTrackerTest : public ::testing::TestWithParam<Case> {};

TEST_P(BalloonTrackerTest, Outcomes) {
  EXPECT_EQ(Heard(GetParam().steps), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Steps, BalloonTrackerTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c; ++c)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

// The balloon's callback may begin the next one; the tracker has let go of
// the old one by then.
TEST(BalloonTracker, TheCallbackMayBeginTheNext) {
  BalloonTracker tracker;
  std::vector<std::string> heard;
  tracker.Begin([&](BalloonOutcome outcome) {
    heard.push_back(std::string("first:") + BalloonOutcomeName(outcome));
    tracker.Begin([&](BalloonOutcome next) {
      heard.push_back(std::string("second:") + BalloonOutcomeName(next));
    });
  });
  EXPECT_TRUE(tracker.End(BalloonOutcome::kClicked));
  EXPECT_TRUE(tracker.current());
  EXPECT_TRUE(tracker.End(BalloonOutcome::kTimeout));
  EXPECT_FALSE(tracker.current());
  EXPECT_EQ(heard, (std::vector<std::string>{"first:clicked", "second:timeout"}));
}

}  // namespace
