// The menu manager: opening and closing with the pause switch, the named menus, the one-frame
// click, name order, the cursor, and start-up from the run folder's menu file.
#include <unistd.h>

#include <filesystem>

#include "UiFixture.h"
#include "shell/sound_internal.h"
#include "vok/base/Localfile.h"

using vok::math::FloatRectangle;

namespace {

std::vector<std::string> clicks;
void clickA() { clicks.push_back("a"); }
void clickB() { clicks.push_back("b"); }

// Runs a handler with a working directory of its own.
class InFolder {
public:
    explicit InFolder(const std::filesystem::path& dir) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~InFolder() { std::filesystem::current_path(old_); }

private:
    std::filesystem::path old_;
};

}  // namespace

class UiManager : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        clicks.clear();
        C_AddCommand("ui_click_a", clickA);
        C_AddCommand("ui_click_b", clickB);
        C_AddCommand("menu", UI_CmdMenu);
    }
};

TEST_F(UiManager, PauseFlags) {
    // Steps: "+name" opens pausing, "~name" opens without pausing, "-name" closes, "menu" runs the
    // command; after each step the value of "paused".
    const struct {
        const char* label;
        std::vector<std::string> steps;
        std::vector<bool> paused;
    } cases[] = {
        {"open and close", {"+a", "-a"}, {true, false}},
        {"a non-pausing menu leaves paused as it was", {"~h", "+a", "~h", "-a"}, {false, true, true, false}},
        {"closing one of two pausing menus", {"+a", "+b", "-a", "-b"}, {true, true, true, false}},
        {"menu twice", {"menu", "menu"}, {true, false}},
        {"menu closes, but another menu still pauses", {"+asmenu", "menu", "menu"}, {true, true, true}},
        {"closing a name never opened", {"-never"}, {false}},
        {"reopening a pausing menu without pausing", {"+a", "~a"}, {true, true}},
        {"credits closes asmenu, and closing credits reopens it", {"+asmenu", "+credits", "-credits"}, {true, true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        openMenus.clear();
        menuPauseFlags.clear();
        C_SetCvarBool("paused", false);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const std::string& s = c.steps[i];
            if (s == "menu") C_ExecuteLine("menu");
            else if (s[0] == '+') UI_OpenMenu(s.substr(1), true);
            else if (s[0] == '~') UI_OpenMenu(s.substr(1), false);
            else UI_CloseMenu(s.substr(1));
            EXPECT_EQ(paused(), c.paused[i]) << "after " << s;
        }
    }
    // The last case's tables.
    EXPECT_TRUE(openMenus["asmenu"]);
    EXPECT_TRUE(menuPauseFlags["asmenu"]);
    EXPECT_FALSE(openMenus["credits"]);

    openMenus.clear();
    menuPauseFlags.clear();
    UI_CloseMenu("never");
    EXPECT_EQ(openMenus.count("never"), 1u);
    EXPECT_FALSE(openMenus["never"]);
    EXPECT_EQ(menuPauseFlags.count("never"), 1u);
}

TEST_F(UiManager, ACommandLineSetsPausedUntilTheNextMenuChange) {
    UI_OpenMenu("a", true);
    C_ExecuteLine("paused 0");
    EXPECT_FALSE(paused());
    UI_OpenMenu("h", false);
    EXPECT_FALSE(paused());
    UI_CloseMenu("h");
    EXPECT_TRUE(paused());
}

TEST_F(UiManager, TheMenuMusicStartsOnce) {
    UI_OpenMenu("asmenu", true);
    EXPECT_TRUE(menuMusicStarted);
    EXPECT_EQ(currentMusicTrack, "varuredir/music/menu.mp3");
    S_SetMusic("varuredir/music/map1.mp3");
    UI_OpenMenu("credits", true);
    UI_CloseMenu("credits");
    UI_OpenMenu("asmenu", true);
    EXPECT_EQ(currentMusicTrack, "varuredir/music/map1.mp3");
}

TEST_F(UiManager, OneClickPerPress) {
    load("{ type button name a location \"0 0 1 1\" actiontype command action ui_click_a }\n");
    UI_OpenMenu("a", true);
    const struct {
        const char* label;
        std::vector<bool> button;  // the left button in each frame
        std::size_t clicks;
    } cases[] = {
        {"held over several frames", {true, true, true, true}, 1},
        {"two presses", {true, false, true, false}, 2},
        {"up only", {false, false}, 0},
        {"released and pressed again", {true, true, false, false, true}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        clicks.clear();
        uiMouseButtonDown = 0;
        for (bool down : c.button) UI_Frame(0, 0, down);
        EXPECT_EQ(clicks.size(), c.clicks);
    }
}

TEST_F(UiManager, MenusAreDrawnAndFedInNameOrder) {
    // Both buttons lie under the cursor; "asmenu" sorts before "ingame_menu".
    load("{ type button name a location \"0 0 1 1\" actiontype command action ui_click_a image_up " +
         fixture("up.png") + " image_down " + fixture("down.png") + " }\n" +
         "{ type button name b location \"0 0 1 1\" actiontype command action ui_click_b text B }\n" +
         "{ type menu name asmenu element a }\n{ type menu name ingame_menu element b }\n");
    UI_OpenMenu("ingame_menu", true);
    UI_OpenMenu("asmenu", true);
    dev.reset();
    UI_Frame(100, 100, true);
    EXPECT_EQ(clicks, (std::vector<std::string>{"a"})) << "the first menu takes the shared click";
    UIButton* a = button("a");
    // The picture of "a", then the text of "b" over it, then the cursor "+".
    EXPECT_EQ(drawnNames({{a->upTexture, "up"}, {a->downTexture, "down"}}),
              (std::vector<std::string>{"up", "text", "text"}));

    // Without "a" taking it, the click reaches "b".
    a->action.clear();
    uiMouseButtonDown = 0;
    UI_Frame(0, 0, true);
    EXPECT_EQ(clicks, (std::vector<std::string>{"a", "b"}));
}

TEST_F(UiManager, AMenuOpenedDuringTheWalkIsDrawnWhenItSortsLater) {
    load("{ type button name open_z location \"0 0 1 1\" actiontype callmenu action z_menu text go }\n"
         "{ type menu name b_menu element open_z }\n"
         "{ type button name zt location \"0 0 0.5 0.1\" text Z }\n{ type menu name z_menu element zt }\n"
         "{ type button name at location \"0 0 0.5 0.1\" text A }\n{ type menu name a_menu element at }\n");
    UI_OpenMenu("b_menu", false);
    dev.reset();
    UI_Frame(0, 0, true);
    // "go", then "Z" (opened by the click); "z_menu" pauses, but the cursor shows from the next
    // frame on, since pausing is decided before the menus.
    EXPECT_EQ(drawn().size(), 2u);

    // A menu that sorts earlier shows from the next frame on.
    load("{ type button name open_a location \"0 0 1 1\" actiontype callmenu action a_menu text go }\n"
         "{ type menu name b_menu element open_a }\n{ type button name at location \"0 0 0.5 0.1\" text A }\n"
         "{ type menu name a_menu element at }\n");
    UI_OpenMenu("b_menu", false);
    uiMouseButtonDown = 0;
    dev.reset();
    UI_Frame(0, 0, true);
    EXPECT_EQ(drawn().size(), 1u) << "only \"go\"; the cursor waits for the next frame too";
    dev.reset();
    UI_Frame(0, 0, false);
    EXPECT_EQ(drawn().size(), 3u);
}

TEST_F(UiManager, TheCursorStaysInside640By480) {
    const struct {
        float dx, dy, x, y;
    } steps[] = {
        {0, 0, 0, 0},        {-5, -5, 0, 0},      {100.5f, 50, 100.5f, 50}, {539.5f, 430, 640, 480},
        {1, 1, 640, 480},    {-10, 0, 630, 480},  {-1000, -1000, 0, 0},     {640, 480, 640, 480},
    };
    for (const auto& s : steps) {
        UI_Frame(s.dx, s.dy, false);
        EXPECT_FLOAT_EQ(uiCursorX, s.x) << s.dx << " " << s.dy;
        EXPECT_FLOAT_EQ(uiCursorY, s.y) << s.dx << " " << s.dy;
    }
}

TEST_F(UiManager, TheCursorIsDrawnWhileAMenuPauses) {
    UI_Frame(320, 240, false);
    EXPECT_TRUE(drawn().empty()) << "no menu pauses";

    UI_OpenMenu("nothing", true);  // no element of that name: the cursor alone
    dev.reset();
    UI_Frame(0, 0, false);
    ASSERT_EQ(drawn().size(), 1u);
    EXPECT_TRUE(drawn()[0].text) << "without an image the cursor is \"+\"";
    EXPECT_NEAR(drawn()[0].x0, 320, 4);

    vok::base::Localfile f(fixture("cursor.png"), "rb");
    uiCursorTexture = C_LoadImage(f, 0);
    ASSERT_NE(uiCursorTexture, nullptr);
    dev.reset();
    UI_Frame(0, 0, false);
    ASSERT_EQ(drawn().size(), 1u);
    const Drawn d = drawn()[0];
    EXPECT_EQ(d.texture, uiCursorTexture->id());
    EXPECT_NEAR(d.x0, (0.5f - 0.025f) * 640, 0.01);
    EXPECT_NEAR(d.y0, (0.5f - 0.033f) * 480, 0.01);
    EXPECT_NEAR(d.x1 - d.x0, 0.05f * 640, 0.01);
    EXPECT_NEAR(d.y1 - d.y0, 0.066f * 480, 0.01);
}

TEST_F(UiManager, ANonPausingMenuGetsTheMouseWithoutACursor) {
    load("{ type button name a location \"0 0 1 1\" actiontype command action ui_click_a text A }\n"
         "{ type menu name hud_menu element a }\n");
    UI_OpenMenu("hud_menu", false);
    UI_Frame(10, 10, true);
    EXPECT_EQ(clicks.size(), 1u);
    EXPECT_EQ(drawn().size(), 1u) << "the button's text, no cursor";
    EXPECT_TRUE(button("a")->hover);
}

TEST_F(UiManager, StartsInTheMainMenuOfTheRunFolder) {
    {
        InFolder run(VELTO_RUN_FOLDER);
        UI_Init();
    }
    EXPECT_TRUE(openMenus["asmenu"]);
    EXPECT_TRUE(paused());
    EXPECT_NE(uiCursorTexture, nullptr);
    EXPECT_EQ(logText().find("UI_Load"), std::string::npos) << logText();
    for (const char* name : {"asmenu", "credits", "ingame_menu", "hud_menu", "hud_ammo"})
        EXPECT_NE(UI_FindElement(name), nullptr) << name;
    UIButton* start = button("main_start");
    ASSERT_NE(start, nullptr);
    EXPECT_NE(start->upTexture, nullptr);
    EXPECT_EQ(start->parent, "asmenu");

    // "m" opens the in-game menu over the main menu too: no button of the one may lie under a
    // button of the other, or the main menu (first in name order) would take the click.
    auto rects = [&](const char* menuName) {
        std::vector<FloatRectangle> out;
        const UIMenu* m = menu(menuName);
        for (const std::string& child : m->elements) {
            const FloatRectangle& r = UI_FindElement(child)->location;
            out.emplace_back(r.x + m->location.x, r.y + m->location.y, r.width, r.height);
        }
        return out;
    };
    for (const FloatRectangle& a : rects("asmenu"))
        for (const FloatRectangle& b : rects("ingame_menu")) {
            const bool apart = a.x + a.width < b.x || b.x + b.width < a.x || a.y + a.height < b.y || b.y + b.height < a.y;
            EXPECT_TRUE(apart) << a.x << "," << a.y << " and " << b.x << "," << b.y;
        }

    // One frame of the main menu: its background, three buttons and the cursor.
    dev.reset();
    UI_Frame(0, 0, false);
    EXPECT_EQ(dev.draws.size(), 5u);

    // "m" runs "menu": the in-game menu opens over the main menu and closes again.
    C_ExecuteLine("menu");
    EXPECT_TRUE(openMenus["ingame_menu"]);
    C_ExecuteLine("menu");
    EXPECT_FALSE(openMenus["ingame_menu"]);
    EXPECT_TRUE(paused()) << "the main menu still pauses";
}

TEST_F(UiManager, StartsWithoutAMenuFile) {
    const std::filesystem::path empty = std::filesystem::temp_directory_path() / ("ui-empty-" + std::to_string(getpid()));
    std::filesystem::create_directories(empty);
    {
        InFolder run(empty);
        UI_Init();
    }
    std::filesystem::remove_all(empty);
    EXPECT_TRUE(uiElementList.empty());
    EXPECT_TRUE(openMenus["asmenu"]);
    EXPECT_TRUE(paused());
    EXPECT_EQ(uiCursorTexture, nullptr);
    EXPECT_NE(logText().find("UI_Init: WARNING: varuredir/ui/test.gui not found"), std::string::npos);
    dev.reset();
    UI_Frame(0, 0, false);
    ASSERT_EQ(drawn().size(), 1u);
    EXPECT_TRUE(drawn()[0].text) << "only the cursor \"+\"";
}
