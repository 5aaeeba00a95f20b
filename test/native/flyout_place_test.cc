// Where a flyout goes beside the icon: each taskbar edge, the corners of the
// work area, windows larger than it, icons in the window of hidden icons and
// monitors left of and above the primary one.
#include "flyout_place.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using flyout::Edge;
using flyout::Rect;

// A 1920x1080 monitor at the origin with a 40-pixel taskbar on each edge in
// turn.
constexpr Rect kMonitor{0, 0, 1920, 1080};
constexpr Rect kWorkBottom{0, 0, 1920, 1040};
constexpr Rect kWorkTop{0, 40, 1920, 1080};
constexpr Rect kWorkLeft{40, 0, 1920, 1080};
constexpr Rect kWorkRight{0, 0, 1880, 1080};

struct PlaceCase {
  const char* name;
  Rect icon;
  Rect monitor;
  Rect workArea;
  Edge edge;
  int32_t width;
  int32_t height;
  int32_t x;
  int32_t y;
};

const PlaceCase kPlaceCases[] = {
    // An icon in the middle of each taskbar: against it, centred on it.
    {"bottom_middle", {1000, 1044, 1032, 1076}, kMonitor, kWorkBottom, Edge::kBottom, 300, 200, 866, 840},
    {"top_middle", {1000, 4, 1032, 36}, kMonitor, kWorkTop, Edge::kTop, 300, 200, 866, 40},
    {"left_middle", {4, 500, 36, 532}, kMonitor, kWorkLeft, Edge::kLeft, 300, 200, 40, 416},
    {"right_middle", {1884, 500, 1916, 532}, kMonitor, kWorkRight, Edge::kRight, 300, 200, 1580, 416},
    // The corners: the usual place of the notification area, and its
    // opposite; the window stays inside the work area.
    {"bottom_right_corner", {1880, 1044, 1912, 1076}, kMonitor, kWorkBottom, Edge::kBottom, 300, 200, 1620, 840},
    {"bottom_left_corner", {2, 1044, 34, 1076}, kMonitor, kWorkBottom, Edge::kBottom, 300, 200, 0, 840},
    {"top_right_corner", {1880, 4, 1912, 36}, kMonitor, kWorkTop, Edge::kTop, 300, 200, 1620, 40},
    {"right_bottom_corner", {1884, 1040, 1916, 1072}, kMonitor, kWorkRight, Edge::kRight, 300, 200, 1580, 880},
    {"left_top_corner", {4, 2, 36, 34}, kMonitor, kWorkLeft, Edge::kLeft, 300, 200, 40, 0},
    // Larger than the work area: its top-left corner at the work area's.
    {"too_wide", {1000, 1044, 1032, 1076}, kMonitor, kWorkBottom, Edge::kBottom, 2500, 200, 0, 840},
    {"too_tall", {1000, 1044, 1032, 1076}, kMonitor, kWorkBottom, Edge::kBottom, 300, 1500, 866, 0},
    {"too_large_on_top", {1000, 4, 1032, 36}, kMonitor, kWorkTop, Edge::kTop, 4000, 4000, 0, 40},
    {"too_large_on_right", {1884, 500, 1916, 532}, kMonitor, kWorkRight, Edge::kRight, 4000, 4000, 0, 0},
    {"largest_size", {1000, 1044, 1032, 1076}, kMonitor, kWorkBottom, Edge::kBottom, INT32_MAX, INT32_MAX, 0, 0},
    // An icon in the window of hidden icons, above a bottom taskbar: above
    // it when there is room, below it when only there it fits.
    {"hidden_icons_room_above", {1700, 960, 1732, 992}, kMonitor, kWorkBottom, Edge::kBottom, 300, 200, 1566, 760},
    {"hidden_icons_no_room_above", {1700, 100, 1732, 132}, kMonitor, kWorkBottom, Edge::kBottom, 300, 200, 1566, 132},
    {"top_no_room_below", {1000, 900, 1032, 932}, kMonitor, kWorkTop, Edge::kTop, 300, 200, 866, 700},
    {"left_no_room_after", {1800, 500, 1832, 532}, kMonitor, kWorkLeft, Edge::kLeft, 300, 200, 1500, 416},
    {"right_no_room_before", {100, 500, 132, 532}, kMonitor, kWorkRight, Edge::kRight, 300, 200, 132, 416},
    // Fitting on neither side: against the icon on the usual side, then
    // into the work area.
    {"fits_neither_side", {1000, 500, 1032, 532}, kMonitor, kWorkBottom, Edge::kBottom, 300, 900, 866, 0},
    // Monitors left of and above the primary one, and one to its right.
    {"left_monitor_bottom", {-200, 1044, -168, 1076}, {-1920, 0, 0, 1080}, {-1920, 0, 0, 1040}, Edge::kBottom, 300, 200, -334, 840},
    {"left_monitor_odd_centre", {-201, 1044, -168, 1076}, {-1920, 0, 0, 1080}, {-1920, 0, 0, 1040}, Edge::kBottom, 300, 200, -335, 840},
    {"above_monitor_top", {500, -1076, 532, -1044}, {0, -1080, 1920, 0}, {0, -1040, 1920, 0}, Edge::kTop, 300, 200, 366, -1040},
    {"right_monitor_clamped", {3830, 1044, 3838, 1076}, {1920, 0, 3840, 1080}, {1920, 0, 3840, 1040}, Edge::kBottom, 300, 200, 3540, 840},
    // Where the desktop does not say the edge, the rectangles tell it.
    {"unknown_icon_below_work", {1000, 1044, 1032, 1076}, kMonitor, kWorkBottom, Edge::kUnknown, 300, 200, 866, 840},
    {"unknown_icon_above_work", {1000, 4, 1032, 36}, kMonitor, kWorkTop, Edge::kUnknown, 300, 200, 866, 40},
    // A panel's click point, an empty rectangle inside the panel: the window
    // beside the panel, centred on the point (odd sizes a pixel to the left).
    {"unknown_point_in_top_panel", {640, 15, 640, 15}, {0, 0, 1280, 1024}, {0, 32, 1280, 1024}, Edge::kUnknown, 200, 100, 540, 32},
    {"unknown_point_odd_width", {640, 15, 640, 15}, {0, 0, 1280, 1024}, {0, 32, 1280, 1024}, Edge::kUnknown, 201, 100, 539, 32},
    {"unknown_point_in_right_panel", {1270, 300, 1270, 300}, {0, 0, 1280, 1024}, {0, 0, 1248, 1024}, Edge::kUnknown, 200, 100, 1048, 250},
    {"point_at_the_ends_of_32_bits", {INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN}, {0, 0, 1280, 1024}, {0, 32, 1280, 1024}, Edge::kUnknown, 200, 100, 1080, 32},
};

class PlaceTest : public testing::TestWithParam<PlaceCase> {};

TEST_P(PlaceTest, PutsTheWindowBesideTheIcon) {
  const PlaceCase& c = GetParam();
  flyout::Request request;
  request.icon = c.icon;
  request.monitor = c.monitor;
  request.workArea = c.workArea;
  request.edge = c.edge;
  request.width = c.width;
  request.height = c.height;
  const flyout::Point corner = flyout::Place(request);
  EXPECT_EQ(corner.x, c.x);
  EXPECT_EQ(corner.y, c.y);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlaceTest, testing::ValuesIn(kPlaceCases),
                         [](const testing::TestParamInfo<PlaceCase>& info) {
                           return std::string(info.param.name);
                         });

struct EdgeCase {
  const char* name;
  Rect icon;
  Rect monitor;
  Rect workArea;
  Edge expected;
};

const EdgeCase kEdgeCases[] = {
    // The icon beyond one side of the work area.
    {"icon_below", {1000, 1044, 1032, 1076}, kMonitor, kWorkBottom, Edge::kBottom},
    {"icon_above", {1000, 4, 1032, 36}, kMonitor, kWorkTop, Edge::kTop},
    {"icon_left", {4, 500, 36, 532}, kMonitor, kWorkLeft, Edge::kLeft},
    {"icon_right", {1884, 500, 1916, 532}, kMonitor, kWorkRight, Edge::kRight},
    // The icon inside the work area: the uncovered strip tells.
    {"strip_on_top", {1000, 500, 1032, 532}, kMonitor, kWorkTop, Edge::kTop},
    {"strip_on_left", {1000, 500, 1032, 532}, kMonitor, kWorkLeft, Edge::kLeft},
    {"widest_strip", {1000, 500, 1032, 532}, kMonitor, {0, 20, 1920, 1000}, Edge::kBottom},
    // Nothing covered: the nearest edge of the monitor.
    {"nearest_right", {1900, 500, 1916, 516}, kMonitor, kMonitor, Edge::kRight},
    {"nearest_top", {900, 2, 916, 18}, kMonitor, kMonitor, Edge::kTop},
    {"centre_tie_bottom", {950, 530, 970, 550}, kMonitor, kMonitor, Edge::kBottom},
};

class EdgeTest : public testing::TestWithParam<EdgeCase> {};

TEST_P(EdgeTest, FindsTheTaskbarsSide) {
  const EdgeCase& c = GetParam();
  flyout::Request request;
  request.icon = c.icon;
  request.monitor = c.monitor;
  request.workArea = c.workArea;
  EXPECT_EQ(static_cast<int>(flyout::EdgeOf(request)),
            static_cast<int>(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, EdgeTest, testing::ValuesIn(kEdgeCases),
                         [](const testing::TestParamInfo<EdgeCase>& info) {
                           return std::string(info.param.name);
                         });

// A given edge wins over what the rectangles suggest: the taskbar may hide
// itself and leave the whole monitor as the work area.
TEST(EdgeTest, KeepsAGivenEdge) {
  flyout::Request request;
  request.icon = {1000, 1044, 1032, 1076};
  request.monitor = kMonitor;
  request.workArea = kMonitor;
  request.edge = Edge::kLeft;
  EXPECT_EQ(static_cast<int>(flyout::EdgeOf(request)),
            static_cast<int>(Edge::kLeft));
}

}  // namespace
