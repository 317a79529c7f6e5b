// One pass through the menus' buttons in the real program on Xvfb: Credits and Back in the main
// menu, Start, then Restart, Next map and Main menu in the in-game menu. Every click lands at the
// button's middle as the run folder's menu file places it, and each step is seen to take effect
// on the screen (OCR) or in the log. The shot of each step is kept in menu_buttons/.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include "tests/support/Picture.h"
#include "tests/support/RunFolder.h"
#include "tests/support/Velto.h"
#include "tests/support/Waits.h"
#include "ui/ui_local.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A button's middle in the menus' 640 x 480 space: its location plus the locations of the menus
// that hold it.
struct Point {
    int x = -1, y = -1;
};

class MenuFile {
public:
    explicit MenuFile(const std::string& text) : gui_(UI_ParseGui(text)) {
        for (const GuiBlock& b : gui_.blocks) {
            std::string name;
            for (const auto& [key, value] : b.pairs) {
                if (key == "name") name = value;
                if (key == "location")
                    std::sscanf(value.c_str(), "%f %f %f %f", &at_[name][0], &at_[name][1], &at_[name][2],
                                &at_[name][3]);
            }
            for (const auto& [key, value] : b.pairs)
                if (key == "element") holder_[value] = name;
        }
    }
    // The button's rectangle in fractions of the screen.
    ScreenRect rect(const std::string& button) const {
        if (!at_.count(button)) return ScreenRect();
        const auto& r = at_.at(button);
        ScreenRect out{r[0], r[1], r[2], r[3]};
        std::string menu = button;
        for (int depth = 0; depth < 8 && holder_.count(menu); ++depth) {
            menu = holder_.at(menu);
            if (!at_.count(menu)) break;
            out.x += at_.at(menu)[0];
            out.y += at_.at(menu)[1];
        }
        return out;
    }
    Point middle(const std::string& button) const {
        if (!at_.count(button)) return Point();
        const auto& r = at_.at(button);
        float x = r[0] + r[2] / 2, y = r[1] + r[3] / 2;
        std::string menu = button;
        for (int depth = 0; depth < 8 && holder_.count(menu); ++depth) {
            menu = holder_.at(menu);
            if (!at_.count(menu)) break;
            x += at_.at(menu)[0];
            y += at_.at(menu)[1];
        }
        return Point{static_cast<int>(x * 640 + 0.5f), static_cast<int>(y * 480 + 0.5f)};
    }
    std::string value(const std::string& element, const std::string& key) const {
        for (const GuiBlock& b : gui_.blocks) {
            bool named = false;
            std::string found;
            for (const auto& [k, v] : b.pairs) {
                if (k == "name" && v == element) named = true;
                if (k == key) found = v;
            }
            if (named) return found;
        }
        return "";
    }

private:
    GuiText gui_;
    std::map<std::string, std::array<float, 4>> at_;
    std::map<std::string, std::string> holder_;
};

class MenuButtons : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(missingForEndToEnd(), "");
        const std::string text = readFile(folder_.dir() / "varuredir/ui/test.gui");
        menus_.emplace(text);
        // The credits roll loops, so that only Back closes the credits.
        const std::string roll = menus_->value("credits_roll", "cinematic");
        ASSERT_FALSE(roll.empty());
        std::string looping = text;
        looping.replace(looping.find('"' + roll + '"'), roll.size() + 2,
                        '"' + roll.substr(0, roll.rfind(' ')) + " 1\"");
        folder_.replaceFile("varuredir/ui/test.gui", looping);
        fs::remove_all("menu_buttons");
        fs::create_directories("menu_buttons");

        velto_.emplace(folder_);
        ASSERT_TRUE(velto_->waitForWindow()) << readFile(folder_.dir() / "program-output.txt");
        ASSERT_TRUE(waitForActivation(folder_)) << "the window was never activated; log:\n" << folder_.log();
        cursor_.emplace(*velto_);
        ASSERT_TRUE(waitFor([&] { return screenHas("Start"); }, 60s)) << "the main menu does not show";
    }
    void TearDown() override {
        if (velto_ && velto_->running()) {
            EXPECT_EQ(holdEscapeUntilExit(*velto_), 0);
        }
    }

    // The words OCR reads on the whole window; the shot is kept under the step's name.
    std::string screen(const std::string& step = "") {
        const std::string shot = velto_->windowShot("screen.png");
        if (!step.empty()) fs::copy_file(shot, "menu_buttons/" + step + ".png", fs::copy_options::overwrite_existing);
        return words_ = ocr(shot, false);
    }
    bool screenHas(const std::string& word) { return screen().find(word) != std::string::npos; }

    // Moves the cursor onto the button's middle, seen there on the screen, presses the left
    // button and holds it until the effect shows. A press gives one click, however long it is
    // held: no second click, which could hit a button of the menu that the first one opened.
    void click(const std::string& button, const std::function<bool()>& effect, std::chrono::seconds timeout = 60s) {
        const Point p = menus_->middle(button);
        ASSERT_GE(p.x, 0) << button << " is not in the menu file";
        ASSERT_TRUE(cursor_->onto(p.x, p.y, menus_->rect(button)))
            << button << " at " << p.x << ", " << p.y << " shows no cursor over it";
        ASSERT_TRUE(clickUntil(effect, timeout)) << button << " did not take effect; the screen read:\n"
                                                 << words_ << "\nlog:\n"
                                                 << folder_.log();
    }
    bool logHas(const std::string& text) const { return ::logHas(folder_, text); }

    // Waits for "Click to continue..." over the level shot and clicks it away.
    void throughTheClickScreen(const std::string& map) {
        auto topLine = [&] { return ocr(velto_->shot("top.png", 0, 0, velto_->width(), velto_->height() / 8), true); };
        ASSERT_TRUE(waitFor([&] { return std::regex_search(topLine(), std::regex("Click t. cont")); }, 60s))
            << "no \"Click to continue...\" for " << map << "; log:\n"
            << folder_.log();
        ASSERT_TRUE(clickUntil([&] { return logHas(map + " loaded\n"); }, 60s)) << folder_.log();
    }

    // The level time on the HUD in hundredths of a second; -1 while none is read.
    long shownTime() {
        const int w = velto_->width(), h = velto_->height();
        const std::string text =
            ocr(velto_->shot("time.png", int(w * 0.40), int(h * 0.02), int(w * 0.4), int(h * 0.09)), true);
        std::smatch m;
        static const std::regex timeText("Time[:;.]?\\s*(\\d+)[:;.](\\d\\d)");
        return std::regex_search(text, m, timeText) ? std::stol(m[1]) * 100 + std::stol(m[2]) : -1L;
    }

    // A shot of the menu's rectangle as the menu file places it.
    Picture menuArea(const std::string& menu) {
        float r[4] = {0, 0, 1, 1};
        std::sscanf(menus_->value(menu, "location").c_str(), "%f %f %f %f", &r[0], &r[1], &r[2], &r[3]);
        const int w = velto_->width(), h = velto_->height();
        return loadPicture(velto_->shot("area.png", int(r[0] * w), int(r[1] * h), int(r[2] * w), int(r[3] * h)));
    }
    // "m" opens the in-game menu: its rectangle changes over the map, which stands still.
    void openInGameMenu(const std::string& step) {
        const Picture before = menuArea("ingame_menu");
        velto_->press({"m"});
        ASSERT_TRUE(waitFor([&] { return pictureDifference(menuArea("ingame_menu"), before) > 4; }, 60s))
            << "no in-game menu";
        screen(step);
    }
    // The console's half of the window is blue while it is down; the menus and maps are not.
    bool consoleOpen() {
        const Picture p = loadPicture(velto_->consoleShot());
        double blue = 0;
        for (std::size_t i = 0; i + 3 < p.rgba.size(); i += 4) blue += p.rgba[i + 2];
        return !p.rgba.empty() && blue / double(p.rgba.size() / 4) > 40;
    }

    RunFolder folder_{VELTO_RUN_FOLDER};
    std::optional<MenuFile> menus_;
    std::optional<Velto> velto_;
    std::optional<MenuCursor> cursor_;
    std::string words_;  // what the last screen() read
};

}  // namespace

TEST_F(MenuButtons, CreditsBackStartRestartNextMapAndMainMenu) {
    // Credits: the credits take the main menu's place.
    ASSERT_NO_FATAL_FAILURE(click("main_credits", [&] {
        const std::string words = screen("1_credits");
        return words.find("Back") != std::string::npos && words.find("Quit") == std::string::npos;
    }));
    // Back: the main menu again.
    ASSERT_NO_FATAL_FAILURE(click("credits_back", [&] {
        const std::string words = screen("2_back");
        return words.find("Start") != std::string::npos && words.find("Back") == std::string::npos;
    }));
    // Start: map1 through its click screen.
    ASSERT_NO_FATAL_FAILURE(click("main_start", [&] { return logHas("Loading map1\n"); }));
    ASSERT_NO_FATAL_FAILURE(throughTheClickScreen("map1"));
    screen("3_map1");

    // The level time runs (started from the console that the in-game menu opens) ...
    ASSERT_NO_FATAL_FAILURE(openInGameMenu("4_ingame"));
    ASSERT_NO_FATAL_FAILURE(click("ingame_console", [&] { return consoleOpen(); }));
    velto_->type("starttimer");
    velto_->type("tc");
    long before = -1;
    ASSERT_TRUE(waitFor([&] { return (before = shownTime()) >= 300; }, 60s)) << "no running time on the HUD";
    screen("5_timer");
    // ... and Restart hides it (or starts it again from zero), without loading the map again.
    ASSERT_NO_FATAL_FAILURE(openInGameMenu("6_ingame"));
    ASSERT_NO_FATAL_FAILURE(click("ingame_restart", [&] {
        const long t = shownTime();
        return t >= 0 ? t < before : shownTime() < 0;  // hidden: twice unread, where it was read before
    }));
    screen("7_restarted");
    const std::string log = folder_.log();
    EXPECT_EQ(log.find("map1 loaded\n"), log.rfind("map1 loaded\n")) << "the restart loaded the map again";

    // Next map: velto0104s through its click screen.
    ASSERT_NO_FATAL_FAILURE(openInGameMenu("8_ingame"));
    ASSERT_NO_FATAL_FAILURE(click("ingame_nextmap", [&] { return logHas("Loading velto0104s\n"); }));
    ASSERT_NO_FATAL_FAILURE(throughTheClickScreen("velto0104s"));
    screen("9_velto0104s");

    // Main menu: the main menu over no map.
    ASSERT_NO_FATAL_FAILURE(openInGameMenu("10_ingame"));
    ASSERT_NO_FATAL_FAILURE(click("ingame_mainmenu", [&] {
        const std::string words = screen("11_mainmenu");
        return words.find("Start") != std::string::npos && words.find("Restart") == std::string::npos;
    }));
    ASSERT_EQ(holdEscapeUntilExit(*velto_), 0);
}
