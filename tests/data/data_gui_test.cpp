// "varuredir/ui/test.gui" is well formed for the menu reader and holds the menus the game opens,
// with buttons whose actions, parents and images fit together.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/data/DataPaths.h"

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
    std::string error;  // empty when the text reads to its end without a fault
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Reads the text as the menu reader does: whitespace-separated tokens, blocks in braces, keys and
// values stripped of their quotes, quoted values running over several tokens. Unlike the reader it
// does not accept a text that ends without whitespace after a token, nor an unclosed block.
Gui parse(const std::string& text) {
    Gui g;
    size_t pos = 0;
    bool atEnd = false;
    auto next = [&](std::string& tok) {
        while (pos < text.size() && isSpace(text[pos])) ++pos;
        if (pos >= text.size()) return false;
        size_t start = pos;
        while (pos < text.size() && !isSpace(text[pos])) ++pos;
        tok = text.substr(start, pos - start);
        atEnd = pos >= text.size();
        return true;
    };
    auto unquote = [](const std::string& s) {
        return !s.empty() && s[0] == '"' ? (s.size() >= 2 ? s.substr(1, s.size() - 2) : std::string()) : s;
    };
    std::string tok;
    while (next(tok)) {
        if (atEnd) return g.error = "the text ends with a token and no whitespace after it", g;
        if (tok != "{") return g.error = "missing '{' before " + tok, g;
        Element e;
        int pairs = 0;
        for (;;) {
            if (!next(tok) || atEnd) return g.error = "unexpected end inside a block", g;
            if (tok == "}") break;
            std::string key = unquote(tok);
            if (!next(tok)) return g.error = "key " + key + " without a value", g;
            std::string value = tok;
            if (value[0] == '"' && (value.size() == 1 || value.back() != '"')) {
                if (value.size() == 1) value = "\"\"";
                else {
                    std::string more;
                    do {
                        if (!next(more)) return g.error = "unclosed quoted value of " + key, g;
                        value += " " + more;
                    } while (more.back() != '"');
                }
            }
            if (atEnd) return g.error = "unexpected end inside a block", g;
            value = unquote(value);
            if (++pairs > 32) return g.error = "more than 32 pairs in a block", g;
            if (key == "element") e.children.push_back(value);
            else if (e.keys.count(key)) return g.error = "key " + key + " given twice in one block", g;
            else e.keys[key] = value;
        }
        std::string type = e.get("type");
        if (type != "menu" && type != "button") return g.error = "block without type menu or button", g;
        std::string name = e.get("name");
        if (name.empty()) return g.error = "element without a name", g;
        if (g.byName.count(name)) return g.error = "two elements named " + name, g;
        g.byName[name] = g.elements.size();
        g.elements.push_back(e);
    }
    return g;
}

bool fileExists(const std::string& relative) {
    // Names in the menu file are relative to the run folder, which holds varuredir.
    std::ifstream in(datatest::Varuredir() + "/../" + relative, std::ios::binary);
    return bool(in);
}

class MenuFile : public ::testing::Test {
protected:
    void SetUp() override {
        text = datatest::ReadText(datatest::Varuredir() + "/ui/test.gui");
        ASSERT_FALSE(text.empty()) << "varuredir/ui/test.gui is missing";
        gui = parse(text);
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

TEST(MenuReader, RejectsTheFaultsItMustFind) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"{\n\"type\" \"button\"\n\"name\" \"b\"\n}", "unexpected end inside a block"},
        {"{\n\"type\" \"button\"\n\"name\" \"b\"\n}\n{", "the text ends with a token and no whitespace after it"},
        {"{\n\"type\" \"button\"\n\"name\" \"b\"\n", "unexpected end inside a block"},
        {"\"type\" \"button\"\n}\n", "missing '{' before \"type\""},
        {"{\n\"type\" \"thing\"\n\"name\" \"b\"\n}\n", "block without type menu or button"},
        {"{\n\"type\" \"button\"\n\"name\" \"b\"\n}\n{\n\"type\" \"menu\"\n\"name\" \"b\"\n}\n", "two elements named b"},
        {"{\n\"type\" \"button\"\n\"name\" \"b\"\n\"action\" \"map map1\n}\n", "unclosed quoted value of action"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.text).error, c.error) << c.text;
    Gui ok = parse("{\n\"type\" \"button\"\n\"name\" \"b\"\n\"text\" \"\"\n\"action\" \"map  map1\"\n}\n");
    ASSERT_EQ(ok.error, "");
    EXPECT_EQ(ok.elements[0].get("text"), "");
    EXPECT_EQ(ok.elements[0].get("action"), "map map1");
}

}  // namespace
