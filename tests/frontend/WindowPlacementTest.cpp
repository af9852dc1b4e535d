#include <gtest/gtest.h>

#include "frontend/WindowPlacement.h"

namespace {

// A restored or default window lands wholly on the work area, no larger than it: a placement
// saved on a larger screen (or the default size of a window at 200 % on a 1920 x 1080 screen,
// 675 x 562 points on 960 x 540) kept its size and ran off the bottom.
TEST(WindowPlacementFit, ComesWhollyOntoTheWorkAreaMovedTheLeast) {
    const WindowRect work{0, 27, 960, 540};  // a top panel of 27 points
    struct Case {
        const char* what;
        WindowRect window;
        WindowRect placed;
    } cases[] = {
        {"fits: stays", {40, 60, 715, 500}, {40, 60, 715, 500}},
        {"taller than the screen: as tall as the work area", {142, -11, 817, 551}, {142, 27, 817, 540}},
        {"off the right and bottom: moved back in", {600, 400, 1000, 700}, {560, 240, 960, 540}},
        {"off the left and top: moved back in", {-300, -50, 100, 250}, {0, 27, 400, 327}},
        {"on a monitor that is gone", {2500, 100, 3175, 662}, {285, 27, 960, 540}},
        {"larger both ways: the work area", {-10, -10, 3000, 2000}, {0, 27, 960, 540}},
    };
    for (const Case& c : cases) {
        const WindowRect placed = FitOntoWorkArea(c.window, work);
        EXPECT_EQ(placed, c.placed) << c.what << ": " << placed.left << "," << placed.top << " " << placed.right << ","
                                    << placed.bottom;
    }
}

TEST(WindowPlacementFit, WorkAreaAwayFromTheOrigin) {
    // A second monitor to the left of the first, its work area below a panel.
    const WindowRect work{-1280, 30, 0, 1024};
    EXPECT_EQ(FitOntoWorkArea({-100, 500, 600, 1100}, work), (WindowRect{-700, 424, 0, 1024}));
    EXPECT_EQ(FitOntoWorkArea({-1200, 40, -500, 600}, work), (WindowRect{-1200, 40, -500, 600}));
}

}  // namespace
