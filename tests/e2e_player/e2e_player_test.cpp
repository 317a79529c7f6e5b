// The player in the real program on map1: holding w (bound to "+forward") walks the view
// forward until the wall at the end of the hall ahead stops it; the right mouse button jumps.
// velto runs in a copy of the run folder on TigerVNC with a German layout; input comes from
// xdotool, what is seen from screenshots and the load's end from the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "tests/support/Picture.h"
#include "tests/support/RunFolder.h"
#include "tests/support/Velto.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

TEST(PlayerE2E, HeldForwardWalksToTheWallAndTheRightButtonJumps) {
    ASSERT_EQ(missingForEndToEnd(), "");
    RunFolder folder{VELTO_RUN_FOLDER};
    // Without menus: the main menu would pause the game.
    folder.replaceFile("varuredir/ui/test.gui", "");
    Velto velto(folder);
    ASSERT_TRUE(velto.waitForWindow()) << readFile(folder.dir() / "program-output.txt");
    ASSERT_TRUE(consoleHidden(waitForShot(velto, consoleHidden)));
    velto.press({"odiaeresis"});
    ASSERT_TRUE(consoleTextShown(waitForShot(velto, consoleTextShown)));
    velto.type("paused 0");
    velto.type("map map1");
    // The click that ends the loading screen: clicks until the log says the map is loaded.
    bool loaded = false;
    for (auto until = std::chrono::steady_clock::now() + 120s; !loaded && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(2s);
        velto.click();
        loaded = folder.log().find("map1 loaded\n") != std::string::npos;
    }
    ASSERT_TRUE(loaded) << folder.log();
    // Without its spawn point the player would stand at the origin, inside map1's solid.
    ASSERT_EQ(folder.log().find("entity info_player_deathmatch can not be loaded"), std::string::npos) << folder.log();
    std::this_thread::sleep_for(2s);
    auto shot = [&](const std::string& name) { return loadPicture(velto.windowShot(name + ".png")); };

    const Picture rest = shot("rest");
    ASSERT_FALSE(rest.rgba.empty());
    EXPECT_LT(pictureDifference(rest, shot("rest2")), 1.0) << "standing still, the view stays";

    // Back to the spawn room's back wall, 128 units behind the spawn; then forward towards the
    // start gate, stopping well short of the jump pad (about 860 units from the wall), whose
    // flight and the lava pit beyond it would move the view on their own.
    const std::string window = lines(shell("xdotool search --name '^VELTO$'")).front();
    shell("xdotool windowfocus --sync " + window + " keydown s");
    std::this_thread::sleep_for(3s);
    const Picture atWall = shot("wall");
    std::this_thread::sleep_for(1s);
    const Picture stillAtWall = shot("wall2");
    shell("xdotool windowfocus " + window + " keyup s");
    EXPECT_GT(pictureDifference(rest, atWall), 3.0) << "holding s moves the view";
    EXPECT_LT(pictureDifference(atWall, stillAtWall), 1.0) << "the wall stops the walk: the view stands still";

    shell("xdotool windowfocus --sync " + window + " keydown w");
    std::this_thread::sleep_for(300ms);
    const Picture walking = shot("walking");
    std::this_thread::sleep_for(200ms);
    const Picture walkingLater = shot("walking2");
    shell("xdotool windowfocus " + window + " keyup w");
    EXPECT_GT(pictureDifference(stillAtWall, walking), 3.0) << "holding w moves the view";
    EXPECT_GT(pictureDifference(walking, walkingLater), 1.0) << "and keeps moving it";

    // The right button jumps: the view rises and comes back down to where it was.
    // The held launcher follows the view with a lag: it settles before the reference shot.
    std::this_thread::sleep_for(2s);
    const Picture standing = shot("standing");
    // Held, the button jumps again at each landing; shots during the hold catch the view in the
    // air however slowly they come.
    shell("xdotool windowfocus " + window + " mousedown 3 sleep 3 mouseup 3 >/dev/null 2>&1 &");
    double lifted = 0;
    const auto holdEnds = std::chrono::steady_clock::now() + 2500ms;
    for (int i = 0; std::chrono::steady_clock::now() < holdEnds; ++i)
        lifted = std::max(lifted, pictureDifference(standing, shot("jump" + std::to_string(i))));
    std::this_thread::sleep_for(1s);
    std::this_thread::sleep_for(2s);
    const Picture landed = shot("landed");
    EXPECT_GT(lifted, 1.0) << "the jump lifts the view";
    // Back on the floor to within a unit (the ground test's margin), which shifts the textures by
    // a pixel: far less than the jump moved the view.
    EXPECT_LT(pictureDifference(standing, landed), lifted / 3) << "and it lands where it stood";

    EXPECT_EQ(velto.quit(), 0);
}

}  // namespace
