// "varuredir/ui/test.gui" is well formed for the menu reader and holds the menus the game opens,
// with buttons whose actions, parents, images and places fit together.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/data/DataPaths.h"
#include "ui/ui_local.h"

using vok::math::FloatRectangle;

namespace {

struct Element {
    std::map<std::string, std::string> keys;
    std::vector<std::string> children;  // the "element" values of a menu, in order
    std::string get(const std::string& k) const {
        auto it = keys.find(k);
        return it == keys.end() ? std::string() : it->second;
    }
};

struct Gui {
    std::vector<Element> elements;
    std::map<std::string, size_t> byName;
    std::string error;  // empty when the file has none of the faults below
};

// The menu reader's blocks, held to more than the reader asks of a text: no fault line, no
// block that makes nothing, no dropped pair, a key given once, a name for every element, and
// no two elements of one name.
Gui read(const std::string& text) {
    Gui g;
    const GuiText parsed = UI_ParseGui(text);
    if (!parsed.log.empty()) return g.error = parsed.log.front(), g;
    if (parsed.untypedBlocks) return g.error = "block without type menu or button", g;
    for (const GuiBlock& block : parsed.blocks) {
        Element e;
        if (block.droppedPairs) return g.error = "more than 32 pairs in a block", g;
        for (const auto& [key, value] : block.pairs) {
            if (key == "element") e.children.push_back(value);
            else if (!e.keys.emplace(key, value).second) return g.error = "key " + key + " given twice in one block", g;
        }
        const std::string name = e.get("name");
        if (name.empty()) return g.error = "element without a name", g;
        if (!g.byName.emplace(name, g.elements.size()).second) return g.error = "two elements named " + name, g;
        g.elements.push_back(e);
    }
    return g;
}

bool fileExists(const std::string& relative) {
    // Names in the menu file are relative to the run folder, which holds varuredir.
    std::ifstream in(datatest::Varuredir() + "/../" + relative, std::ios::binary);
    return bool(in);
}

FloatRectangle locationOf(const Element& e) {
    UIElement reader;  // the element's own reading of the key
    reader.setProperty("location", e.get("location"));
    return reader.location;
}

// Edges belong to a button (UI_PointInRect), so rectangles that touch overlap.
bool overlap(const FloatRectangle& a, const FloatRectangle& b) {
    return a.x <= b.x + b.width && b.x <= a.x + a.width && a.y <= b.y + b.height && b.y <= a.y + a.height;
}

class MenuFile : public ::testing::Test {
protected:
    void SetUp() override {
        text = datatest::ReadText(datatest::Varuredir() + "/ui/test.gui");
        ASSERT_FALSE(text.empty()) << "varuredir/ui/test.gui is missing";
        gui = read(text);
        ASSERT_EQ(gui.error, "");
    }
    const Element* find(const std::string& name) const {
        auto it = gui.byName.find(name);
        return it == gui.byName.end() ? nullptr : &gui.elements[it->second];
    }
    // The buttons of a menu as (actiontype, action) pairs.
    std::set<std::pair<std::string, std::string>> actions(const std::string& menu) const {
        std::set<std::pair<std::string, std::string>> out;
        for (const std::string& c : find(menu)->children)
            if (const Element* b = find(c)) out.insert({b->get("actiontype"), b->get("action")});
        return out;
    }
    // The buttons that an open menu shows, by name, with their rectangles on the screen: a menu
    // inside a menu adds its place to its children's.
    void buttonsOn(const std::string& menu, float x, float y, std::map<std::string, FloatRectangle>& out,
                   int depth = 0) const {
        const Element* e = find(menu);
        if (!e || depth > 8) return;
        const FloatRectangle r = locationOf(*e);
        if (e->get("type") == "button") {
            out[menu] = FloatRectangle(r.x + x, r.y + y, r.width, r.height);
            return;
        }
        for (const std::string& c : e->children) buttonsOn(c, x + r.x, y + r.y, out, depth + 1);
    }
    // The menus that a click on a button of an open menu opens or returns to.
    std::set<std::string> menusAfterAClick(const std::string& menu, const Element& button) const {
        std::set<std::string> out;
        const std::string action = button.get("action");
        const std::string command = action.substr(0, action.find(' '));
        if (button.get("actiontype") == "callmenu") out.insert(action);
        if (button.get("actiontype") == "command") {
            if (command == "mainmenu") out.insert("asmenu");
            if (command == "map" || command == "nextmap" || command == "maprestart") out.insert("hud_menu");
            if (command == "menu") out.insert("ingame_menu");
        }
        // Closing the credits (Back, or the end of their animation) reopens the main menu.
        const bool closes = button.get("deactivate") == "1" || !button.get("cinematic").empty();
        if (closes && menu == "credits") out.insert("asmenu");
        out.erase(menu);
        return out;
    }
    std::string text;
    Gui gui;
};

TEST_F(MenuFile, ReadsToTheEndAndEndsWithANewline) {
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    size_t last = text.find_last_not_of(" \t\r\n");
    ASSERT_NE(last, std::string::npos);
    EXPECT_EQ(text[last], '}');
}

TEST_F(MenuFile, HoldsTheMenusTheGameOpens) {
    for (const char* name : {"asmenu", "credits", "ingame_menu", "hud_menu"}) {
        const Element* e = find(name);
        ASSERT_NE(e, nullptr) << name;
        EXPECT_EQ(e->get("type"), "menu") << name;
    }
    const Element* ammo = find("hud_ammo");
    ASSERT_NE(ammo, nullptr);
    EXPECT_EQ(ammo->get("type"), "button");
    const auto& hud = find("hud_menu")->children;
    EXPECT_NE(std::find(hud.begin(), hud.end(), "hud_ammo"), hud.end());
}

TEST_F(MenuFile, MenuChildrenExistAndNameTheirMenuAsParent) {
    // A deactivating click and a finished animation close the button's parent, so every child
    // must carry the name of the menu that shows it; the menu's "element" key sets it only for a
    // child defined earlier in the file, which is checked too.
    for (size_t i = 0; i < gui.elements.size(); ++i) {
        const Element& m = gui.elements[i];
        if (m.get("type") != "menu") continue;
        for (const std::string& c : m.children) {
            SCOPED_TRACE(m.get("name") + " -> " + c);
            const Element* b = find(c);
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->get("parent"), m.get("name"));
            EXPECT_LT(gui.byName.at(c), i);
        }
    }
}

TEST_F(MenuFile, ButtonsRunTheGameCommands) {
    auto main = actions("asmenu");
    EXPECT_TRUE(main.count({"command", "map map1"}));
    EXPECT_TRUE(main.count({"callmenu", "credits"}));
    EXPECT_TRUE(main.count({"command", "quit"}));
    auto ingame = actions("ingame_menu");
    for (const char* cmd : {"maprestart", "nextmap", "mainmenu", "toggle_console"})
        EXPECT_TRUE(ingame.count({"command", cmd})) << cmd;

    // Starting a map and every in-game choice close their menu, or the game would stay paused.
    for (const char* menu : {"asmenu", "ingame_menu"})
        for (const std::string& c : find(menu)->children) {
            const Element* b = find(c);
            bool leaves = b->get("action").rfind("map ", 0) == 0 || std::string(menu) == "ingame_menu";
            if (leaves) {
                EXPECT_EQ(b->get("deactivate"), "1") << c;
            }
        }
    bool resume = false;
    for (const std::string& c : find("ingame_menu")->children) {
        const Element* b = find(c);
        resume |= b->get("deactivate") == "1" && b->get("action").empty();
    }
    EXPECT_TRUE(resume) << "no button that only closes the in-game menu";
}

TEST_F(MenuFile, NoButtonLiesUnderAButtonOfTheMenuAClickLeadsTo) {
    // The cursor stays where it clicked: a button of the next menu under it takes a second quick
    // click (Back of the credits over Quit ended the program). Every menu that a button opens or
    // returns to is checked, and the in-game menu, which the "menu" key opens during play.
    std::set<std::pair<std::string, std::string>> moves{{"hud_menu", "ingame_menu"}};
    for (const Element& m : gui.elements) {
        if (m.get("type") != "menu") continue;
        std::map<std::string, FloatRectangle> buttons;
        buttonsOn(m.get("name"), 0, 0, buttons);
        for (const auto& [name, rect] : buttons)
            for (const std::string& next : menusAfterAClick(m.get("name"), *find(name)))
                moves.insert({m.get("name"), next});
    }
    EXPECT_TRUE(moves.count({"credits", "asmenu"}));
    EXPECT_TRUE(moves.count({"asmenu", "credits"}));
    EXPECT_TRUE(moves.count({"ingame_menu", "asmenu"}));
    for (const auto& [from, to] : moves) {
        SCOPED_TRACE(from + " -> " + to);
        ASSERT_NE(find(to), nullptr);
        std::map<std::string, FloatRectangle> a, b;
        buttonsOn(from, 0, 0, a);
        buttonsOn(to, 0, 0, b);
        EXPECT_FALSE(a.empty());
        for (const auto& [na, ra] : a)
            for (const auto& [nb, rb] : b) EXPECT_FALSE(overlap(ra, rb)) << na << " and " << nb;
    }
}

TEST_F(MenuFile, ButtonsLieOnTheScreen) {
    for (const Element& m : gui.elements) {
        if (m.get("type") != "menu") continue;
        std::map<std::string, FloatRectangle> buttons;
        buttonsOn(m.get("name"), 0, 0, buttons);
        for (const auto& [name, r] : buttons) {
            SCOPED_TRACE(name);
            EXPECT_GT(r.width, 0);
            EXPECT_GT(r.height, 0);
            EXPECT_GE(r.x, 0);
            EXPECT_GE(r.y, 0);
            EXPECT_LE(r.x + r.width, 1);
            EXPECT_LE(r.y + r.height, 1);
        }
    }
}

TEST_F(MenuFile, ImagesAndTheCreditsAnimationExist) {
    for (const Element& e : gui.elements) {
        for (const char* key : {"image_up", "image_down", "background"}) {
            std::string f = e.get(key);
            if (!f.empty()) {
                EXPECT_TRUE(fileExists(f)) << e.get("name") << " " << key << ": " << f;
            }
        }
        if (!e.get("image_up").empty() || !e.get("image_down").empty()) {
            EXPECT_FALSE(e.get("image_up").empty() || e.get("image_down").empty())
                << e.get("name") << ": a button with one image is drawn as text";
        }
    }
    // The credits play once: frames 000 on without a gap, then a missing frame ends them.
    const Element* roll = nullptr;
    for (const std::string& c : find("credits")->children)
        if (find(c) && !find(c)->get("cinematic").empty()) roll = find(c);
    ASSERT_NE(roll, nullptr) << "credits has no animation";
    std::istringstream cin(roll->get("cinematic"));
    std::string base;
    double fps = 0;
    int loop = -1;
    cin >> base >> fps >> loop;
    EXPECT_GT(fps, 0);
    EXPECT_EQ(loop, 0);
    int frames = 0;
    for (;; ++frames) {
        char num[16];
        std::snprintf(num, sizeof num, "%03d", frames);
        if (!fileExists(base + num + ".jpg")) break;
    }
    EXPECT_GT(frames, 0);
    EXPECT_LE(frames / fps, 10.0) << "the credits animation should be short";
    bool back = false;
    for (const std::string& c : find("credits")->children) back |= find(c) && find(c)->get("deactivate") == "1";
    EXPECT_TRUE(back) << "credits has no way back";
}

TEST(MenuFileChecks, FindTheFaultsOfAMenuFile) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"{\n\"type\" \"button\"\n\"name\" \"b\"\n}", "UI_Load: ERROR: unexpected end of ui string\n"},
        {"\"type\" \"button\"\n}\n", "UI_Load: ERROR: missing '{'\n"},
        {"{\n\"type\" \"button\"\n\"name\" \"b\"\n\"action\" \"map map1\n}\n", "UI_Load: ERROR: unexpected end of ui string\n"},
        {"{\n\"type\" \"thing\"\n\"name\" \"b\"\n}\n", "block without type menu or button"},
        {"{\n\"type\" \"button\"\n\"text\" \"b\"\n}\n", "element without a name"},
        {"{\n\"type\" \"button\"\n\"name\" \"b\"\n\"name\" \"c\"\n}\n", "key name given twice in one block"},
        {"{\n\"type\" \"button\"\n\"name\" \"b\"\n}\n{\n\"type\" \"menu\"\n\"name\" \"b\"\n}\n", "two elements named b"},
    };
    for (const auto& c : cases) EXPECT_EQ(read(c.text).error, c.error) << c.text;

    std::string many = "{ type menu name m";
    for (int i = 0; i < 31; ++i) many += " element e" + std::to_string(i);
    EXPECT_EQ(read(many + "\n}\n").error, "more than 32 pairs in a block");
}

TEST(MenuFileChecks, OverlapCountsTouchingEdges) {
    const FloatRectangle quit(0.375f, 0.76f, 0.25f, 0.0833f);
    EXPECT_TRUE(overlap(quit, FloatRectangle(0.375f, 0.8f, 0.25f, 0.0833f)));  // the old Back
    EXPECT_FALSE(overlap(quit, FloatRectangle(0.375f, 0.85f, 0.25f, 0.0833f)));
    EXPECT_FALSE(overlap(quit, FloatRectangle(0.63f, 0.76f, 0.25f, 0.0833f)));
    const FloatRectangle a(0.25f, 0.5f, 0.25f, 0.25f);
    EXPECT_TRUE(overlap(a, FloatRectangle(0.5f, 0.75f, 0.125f, 0.125f)));  // corner to corner
}

}  // namespace
