// The player in the real program on map1: holding s walks the view back until the wall behind
// the spawn stops it, holding w walks it forward again, and the right mouse button jumps. velto
// runs in a copy of the run folder on TigerVNC with a German layout; input comes from xdotool,
// and each input is held until the screenshots show the view answer it. A demo recorded meanwhile
// gives the player's positions tick by tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>

#include "tests/support/Picture.h"
#include "tests/support/RunFolder.h"
#include "tests/support/Velto.h"

using namespace std::chrono_literals;

namespace {

using Point = std::array<float, 3>;

// Distance on the floor (y is up).
float across(const Point& a, const Point& b) { return std::hypot(a[0] - b[0], a[2] - b[2]); }

TEST(PlayerE2E, HeldBackStopsAtTheWallHeldForwardWalksAndTheRightButtonJumps) {
    ASSERT_EQ(missingForEndToEnd(), "");
    RunFolder folder{VELTO_RUN_FOLDER};
    // Without menus: the main menu would pause the game. The mouse stays where it is: the walks
    // go along the spawn's view.
    folder.replaceFile("varuredir/ui/test.gui", "");
    Velto velto(folder);
    ASSERT_TRUE(velto.waitForWindow()) << readFile(folder.dir() / "program-output.txt");
    ASSERT_TRUE(waitForActivation(folder))
        << "the window was never activated; log:\n"
        << folder.log();
    ASSERT_TRUE(openConsole(velto)) << "the console did not open";
    velto.type("paused 0");
    velto.type("map map1");
    std::string why;
    ASSERT_TRUE(clickIntoMap(velto, folder, 0, why)) << why << "; log:\n" << folder.log();
    // Without its spawn point the player would stand at the origin, inside map1's solid.
    ASSERT_EQ(folder.log().find("entity info_player_deathmatch can not be loaded"), std::string::npos) << folder.log();
    ASSERT_TRUE(openConsole(velto)) << "the console did not open over the map";
    velto.type("record moves");
    velto.type("tc");

    const Picture rest = settledView(velto, "rest");
    ASSERT_FALSE(rest.rgba.empty()) << "standing still, the view keeps moving";

    // Back to the spawn room's back wall, 128 units behind the spawn: s is held until the view
    // has moved and then stands still (the wall), for three shots in a row.
    const auto [moved, atWall] = holdUntilTheViewStops(velto, "s", rest, "back");
    EXPECT_TRUE(moved) << "holding s does not move the view";
    EXPECT_TRUE(atWall) << "holding s, the view never stands still: no wall stops the walk";
    const Picture wall = settledView(velto, "wall");
    ASSERT_FALSE(wall.rgba.empty());

    // Forward, towards the start gate, until the view has moved: well short of the jump pad
    // (about 860 units from the wall), whose flight and the lava pit beyond would move the view
    // on their own.
    EXPECT_TRUE(velto.holdKey("w", [&] { return pictureDifference(wall, velto.windowPicture("forward.png")) > 1.0; }))
        << "holding w does not move the view";

    // The right button jumps: held until the view rises, then the view comes back down to where
    // it stood. The held launcher follows the view with a lag: it settles before the reference.
    const Picture standing = settledView(velto, "standing");
    ASSERT_FALSE(standing.rgba.empty());
    double lifted = 0;
    int shots = 0;
    auto change = [&] {
        const double d = pictureDifference(standing, velto.windowPicture("jump" + std::to_string(shots++) + ".png"));
        lifted = std::max(lifted, d);
        return d;
    };
    EXPECT_TRUE(velto.holdButton(3, [&] { return change() > 1.0; })) << "the right button does not lift the view";
    waitFor([&] { return change() < lifted / 3; }, 30s);
    const Picture landed = settledView(velto, "landed");
    // Back on the floor to within a unit (the ground test's margin), which shifts the textures by
    // a pixel: far less than the jump moved the view.
    EXPECT_LT(pictureDifference(standing, landed), lifted / 3) << "the jump does not land where it stood";

    ASSERT_TRUE(openConsole(velto)) << "the console did not open for \"stop\"";
    velto.type("stop");
    std::optional<Demo> demo;
    ASSERT_TRUE(waitFor([&] { return (demo = readDemo(folder.dir() / "moves.vdm")) && demo->ended; }))
        << "\"stop\" did not end moves.vdm";
    EXPECT_EQ(velto.quit(), 0);

    // The positions: back from the spawn and stopped, forward again, up by a jump's height
    // (270 units/s against the gravity) and down to the floor it left.
    const std::vector<Point> track = playerTrack(*demo);
    ASSERT_GE(track.size(), 10u) << "the demo holds too few ticks";
    const Point spawn = track.front(), end = track.back();
    // Along the floor in the direction of the first step away from the spawn: the way back.
    const auto away = std::find_if(track.begin(), track.end(), [&](const Point& p) { return across(spawn, p) > 1.f; });
    ASSERT_NE(away, track.end()) << "the player never left the spawn";
    const float dx = ((*away)[0] - spawn[0]) / across(spawn, *away),
                dz = ((*away)[2] - spawn[2]) / across(spawn, *away);
    auto behind = [&](const Point& p) { return (p[0] - spawn[0]) * dx + (p[2] - spawn[2]) * dz; };
    float back = 0, highest = spawn[1];
    for (const Point& p : track) {
        back = std::max(back, behind(p));
        highest = std::max(highest, p[1]);
    }
    EXPECT_GT(back, 64.f) << "walked back by " << back;
    EXPECT_LT(back, 128.f) << "walked back by " << back << ", through the wall 128 units behind the spawn";
    EXPECT_GT(back - behind(end), 8.f) << "walked forward from the wall by " << back - behind(end);
    EXPECT_GT(highest - spawn[1], 20.f) << "jumped by " << highest - spawn[1];
    EXPECT_LT(std::abs(end[1] - spawn[1]), 1.f) << "landed " << end[1] - spawn[1] << " above the spawn's floor";
}

}  // namespace
