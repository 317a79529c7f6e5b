// The .gui reader, the element keys, button drawing and animation, and the mouse on buttons.
#include <cmath>
#include <limits>

#include "UiFixture.h"
#include "shell/console_internal.h"

using vok::math::FloatRectangle;

namespace {

// These are the exact error lines the loader logs; the test looks for them as substrings of the
// log.
const char* const kEnd = "UI_Load: ERROR: unexpected end of ui string\n";
const char* const kBrace = "UI_Load: ERROR: missing '{'\n";

// The elements in file order as "type:name".
std::vector<std::string> elementList() {
    std::vector<std::string> out;
    // Any element that is not a UIMenu is listed as a button.
    for (UIElement* e : uiElementList)
        out.push_back(std::string(dynamic_cast<UIMenu*>(e) ? "menu" : "button") + ":" + e->name());
    return out;
}

// This counter is registered as the command "ui_test_count" in UiButtonTest, and every case resets
// it.
int commandRuns = 0;
void countCommand() { ++commandRuns; }

}  // namespace

class UiReader : public UiTest {};

// Observed rules: a closing brace as the last token is an unexpected end, and nothing is kept. A
// block cut off after a value is closed and kept. A key without a value is an error, unless
// whitespace follows it, in which case the key becomes the value. Type names are case-sensitive.
// An unknown type leaves the element as it was. A zero byte ends the text. Braces need whitespace
// around them.
TEST_F(UiReader, TokenRules) {
    const struct {
        const char* label;
        std::string text;
        std::vector<std::string> elements;
        std::string log;  // the error line, or empty
    } cases[] = {
        {"empty", "", {}, ""},
        {"whitespace only", " \t\n\v\f\r ", {}, ""},
        {"one block", "{\n\"type\" \"button\"\n\"name\" \"b1\"\n}\n", {"button:b1"}, ""},
        {"closing brace ends the text", "{\n\"type\" \"button\"\n\"name\" \"b1\"\n}", {}, kEnd},
        {"last value ends the text", "{ type button name b1", {"button:b1"}, ""},
        {"a key that ends the text", "{ type button name", {}, kEnd},
        {"text ends after a key: the value is the key token", "{ type button name ", {"button:name"}, ""},
        {"text ends after a quoted key", "{ type button \"name\"\n", {"button:name"}, ""},
        {"unclosed quote", "{ type button name \"b1 and more\n", {}, kEnd},
        {"unclosed quote ending the text after a key", "{ type button \"name ", {}, kEnd},
        {"no brace", "type button\n", {}, kBrace},
        {"no brace after a good block", "{ type button name a }\nname b }\n", {"button:a"}, kBrace},
        {"a brace that ends the text is not looked at", "{ type button name a }\n{", {"button:a"}, ""},
        {"a last block without its brace is closed", "{ type button name a }\n{ type menu name m", {"button:a", "menu:m"}, ""},
        {"end where a key is expected", "{ type button name a }\n{ type menu name m ", {"button:a"}, kEnd},
        {"no type", "{ name a }\n", {}, ""},
        {"type compared with case", "{ type Button name a }\n", {}, ""},
        {"an unknown type keeps the element", "{ type menu type frame name a }\n", {"menu:a"}, ""},
        {"a second type replaces the element", "{ type button type menu name a }\n", {"menu:a"}, ""},
        {"a zero byte ends the text", std::string("{ type button name a }\n") + '\0' + "{ type button name b }\n", {"button:a"}, ""},
        {"braces must stand alone", "{type button name a }\n", {}, kBrace},
        {"keys lose their quotes whatever they are", "{ \"typex button xnamex a }\n", {"button:"}, ""},
        {"two elements of one name", "{ type button name a }\n{ type menu name a }\n", {"button:a", "menu:a"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The log stream is replaced and re-attached, so each case checks only its own lines.
        log_ = vok::base::MemStreamable();
        vok::base::logstream(log_);
        load(c.text);
        EXPECT_EQ(elementList(), c.elements);
        const std::string log = logText();
        if (c.log.empty()) {
            // When no error is expected, the test checks that no line says ERROR; warnings may
            // still appear.
            EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
        } else {
            EXPECT_NE(log.find(c.log), std::string::npos) << log;
        }
    }
}

// Runs of whitespace inside quotes, including newlines, shrink to one space, yet a space before
// the closing quote stays ("a "). A quote inside a value is kept, so "x"y" gives x"y.
TEST_F(UiReader, QuotedValues) {
    const struct {
        const char* value;  // as written after the key "text"
        const char* text;   // the button's text
        const char* name;   // the button's name, read after it
    } cases[] = {
        {"\"one  two \n\n three\"", "one two three", "b"},
        {"\"\"", "", "b"},
        {"\"", "", "b"},  // a lone quote is an empty value; "name" is the next key
        {"plain", "plain", "b"},
        {"\"x\"y\"", "x\"y", "b"},
        {"\"a \"", "a ", "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        load(std::string("{ type button text ") + c.value + " name b }\n");
        UIButton* b = button(c.name);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->text, c.text);
    }
}

TEST_F(UiReader, OnlyThe32FirstPairsOfABlockCount) {
    // There are 2 pairs before the elements, 38 element pairs, and one type pair, 41 pairs in all.
    // The final type is dropped as a pair, yet it still turns the element into a button.
    std::string text = "{ type menu name m";
    for (int i = 0; i < 38; ++i) text += " element c" + std::to_string(i);
    text += " type button\n}\n";  // a 41st pair: not kept, but it still makes the element a button
    load(text);
    ASSERT_EQ(uiElementList.size(), 1u);
    EXPECT_NE(button("m"), nullptr);

    text = "{ type menu name m";
    // Here there are 2 + 38 = 40 pairs. The first 32 are type, name and the elements c0 to c29, so
    // 30 elements are kept and 8 pairs are reported as dropped.
    for (int i = 0; i < 38; ++i) text += " element c" + std::to_string(i);
    text += "\n}\n";
    load(text);
    ASSERT_NE(menu("m"), nullptr);
    EXPECT_EQ(menu("m")->elements.size(), 30u);
    EXPECT_EQ(menu("m")->elements.back(), "c29");
    EXPECT_NE(logText().find("UI_Load: WARNING: menu \"m\": 8 pairs beyond 32 dropped\n"), std::string::npos);
}

TEST_F(UiReader, LaterNameWinsAndLoadStartsAfresh) {
    // Both blocks stay in the list, and a lookup by name finds the later one.
    load("{ type button name a text first }\n{ type button name a text second }\n");
    EXPECT_EQ(uiElementList.size(), 2u);
    EXPECT_EQ(button("a")->text, "second");
    EXPECT_EQ(UI_FindElement("b"), nullptr);
    // Looking up a missing name must not add an entry to the table.
    EXPECT_EQ(uiElementTable.count("b"), 0u) << "a search files nothing";

    // A new load clears the elements, the open menus and the pause flags of the previous one.
    UI_OpenMenu("a", true);
    load("{ type menu name m }\n");
    EXPECT_EQ(uiElementList.size(), 1u);
    EXPECT_EQ(UI_FindElement("a"), nullptr);
    EXPECT_TRUE(openMenus.empty());
    EXPECT_TRUE(menuPauseFlags.empty());
}

TEST_F(UiReader, UnknownKeysAndMissingImagesAreLoggedAndIgnored) {
    // An unknown key and an image that cannot be opened are each logged, and the rest of the block
    // still loads.
    load("{ type button name b location \"0 0 0.5 0.1\" colour red image_up /nonexistent/up.png image_down " + fixture("down.png") +
         " text Go }\n");
    UIButton* b = button("b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->upTexture, nullptr);
    EXPECT_NE(b->downTexture, nullptr);
    const std::string log = logText();
    EXPECT_NE(log.find("UI_Load: WARNING: unknown key \"colour\" in button \"b\"\n"), std::string::npos) << log;
    EXPECT_NE(log.find("could not open /nonexistent/up.png"), std::string::npos) << log;

    // With one image the button is drawn as its text.
    dev.reset();
    // Without both images the button draws only its text, as one text draw call.
    b->draw(0, 0);
    ASSERT_EQ(drawn().size(), 1u);
    EXPECT_TRUE(drawn()[0].text);
}

// Missing numbers repeat the last one read: "0.5" fills all four fields. Reading stops at the
// first non-number, which is logged: "0.1 x" gives 0.1 four times. Extra numbers are ignored. Hex,
// infinities, values too large for a float (1e40) and trailing junk count as no number, so the
// rectangle keeps its zeros.
TEST_F(UiReader, Location) {
    const struct {
        const char* value;
        float x, y, w, h;
        bool warns;
    } cases[] = {
        {"0.1 0.2 0.3 0.4", 0.1f, 0.2f, 0.3f, 0.4f, false},
        {"0.1 0.2 0.3", 0.1f, 0.2f, 0.3f, 0.3f, false},
        {"0.5", 0.5f, 0.5f, 0.5f, 0.5f, false},
        {"-0.25 +0.5 1e-1 2.5E-1", -0.25f, 0.5f, 0.1f, 0.25f, false},
        {"0.1 0.2 0.3 0.4 0.9", 0.1f, 0.2f, 0.3f, 0.4f, false},
        {"0.1 x 0.3 0.4", 0.1f, 0.1f, 0.1f, 0.1f, true},
        {"0.1 0.2 nan", 0.1f, 0.2f, 0.2f, 0.2f, true},
        // No finite number: the rectangle stays as it was.
        {"none", 0, 0, 0, 0, true},
        {"", 0, 0, 0, 0, true},
        {"nan nan nan nan", 0, 0, 0, 0, true},
        {"inf -inf 1e40 0x10", 0, 0, 0, 0, true},
        {"0x10", 0, 0, 0, 0, true},
        {"1e40", 0, 0, 0, 0, true},
        {"0.5x", 0, 0, 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        log_ = vok::base::MemStreamable();
        vok::base::logstream(log_);
        load(std::string("{ type button name b location \"") + c.value + "\" }\n");
        const FloatRectangle& r = UI_FindElement("b")->location;
        EXPECT_FLOAT_EQ(r.x, c.x);
        EXPECT_FLOAT_EQ(r.y, c.y);
        EXPECT_FLOAT_EQ(r.width, c.w);
        EXPECT_FLOAT_EQ(r.height, c.h);
        // A warning is detected by this prefix; the rest of the message is not compared.
        const bool warned = logText().find("UIElement::setProperty: WARNING: \"b\": location") != std::string::npos;
        EXPECT_EQ(warned, c.warns) << logText();
    }
}

TEST_F(UiReader, ButtonKeys) {
    // The cinematic value is split into a base path, a frame rate and a loop flag. At 12 fps, the
    // first frame is given 1/12 s.
    load("{ type button name b parent p actiontype command action \"map map1\" deactivate 1 "
         "cinematic \"ui/intro 12 1\" }\n{ type button name c deactivate true cinematic \"x 4 0\" }\n");
    UIButton* b = button("b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->type, "button");
    EXPECT_EQ(b->parent, "p");
    EXPECT_EQ(b->actionType, "command");
    EXPECT_EQ(b->action, "map map1");
    EXPECT_TRUE(b->deactivate);
    EXPECT_EQ(b->cinematicBase, "ui/intro");
    EXPECT_FLOAT_EQ(b->fps, 12);
    EXPECT_TRUE(b->loop);
    EXPECT_EQ(b->frameIndex, 0);
    EXPECT_FLOAT_EQ(b->frameTimeLeft, 1.0f / 12);
    // "true" is not accepted as a value for deactivate; only "1" is.
    EXPECT_FALSE(button("c")->deactivate) << "only \"1\" deactivates";
    EXPECT_FALSE(button("c")->loop);

    // A frame rate that is missing, zero, negative, no number or far too high leaves the
    // animation idle.
    for (const char* bad : {"x", "x 0 1", "x -5 0", "x fast 1", "x nan 0", "x inf 0", "x 1e30 0", "x 1001 1"}) {
        SCOPED_TRACE(bad);
        load(std::string("{ type button name b location \"0 0 0.5 0.1\" text t cinematic \"") + bad + "\" }\n");
        EXPECT_EQ(button("b")->cinematicBase, "");
        EXPECT_NE(logText().find("needs a positive frame rate"), std::string::npos);
        dev.reset();
        // With no animation, the button falls back to drawing its text.
        button("b")->draw(0, 0);
        EXPECT_EQ(drawn().size(), 1u);
        EXPECT_TRUE(drawn()[0].text);
    }
}

TEST_F(UiReader, MenuElementsSetTheParentOfEarlierChildren) {
    // A menu sets the parent of elements loaded before it. Elements loaded later keep their own
    // parent, and names with no element still stay in the menu's list.
    load("{ type button name early parent own }\n"
         "{ type menu name m element early element late element missing }\n"
         "{ type button name late parent own }\n"
         "{ type button name named_later parent own }\n"
         "{ type menu element named_later name n }\n");
    EXPECT_EQ(UI_FindElement("early")->parent, "m");
    EXPECT_EQ(UI_FindElement("late")->parent, "own");
    EXPECT_EQ(UI_FindElement("named_later")->parent, "own") << "the menu had no name yet";
    EXPECT_EQ(menu("m")->elements, (std::list<std::string>{"early", "late", "missing"}));
}

// The rectangle spans x from 0.25 to 0.5 and y from 0.5 to 0.625, with all four edges inside. A
// NaN in the point or in the rectangle is always outside.
TEST(UiPointInRect, EdgesBelongToTheRectangle) {
    const FloatRectangle r(0.25f, 0.5f, 0.25f, 0.125f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float x, y;
        bool inside;
    } cases[] = {
        {0.3f, 0.55f, true},    {0.25f, 0.5f, true},   {0.5f, 0.625f, true}, {0.5f, 0.5f, true},
        {0.2499f, 0.55f, false}, {0.5001f, 0.55f, false}, {0.3f, 0.626f, false}, {0.3f, 0.49f, false},
        {nan, 0.55f, false},    {0.3f, nan, false},
    };
    for (const auto& c : cases) EXPECT_EQ(UI_PointInRect(r, c.x, c.y), c.inside) << c.x << " " << c.y;
    EXPECT_FALSE(UI_PointInRect(FloatRectangle(nan, 0, 1, 1), 0.5f, 0.5f));
}

class UiButtonTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        commandRuns = 0;
        C_AddCommand("ui_test_count", countCommand);
        // The button lies at x 0.25 to 0.5 and y 0.5 to 0.625 with parent "p", and both images
        // must load for the face checks.
        load("{ type button name b parent p location \"0.25 0.5 0.25 0.125\" image_up " + fixture("up.png") +
             " image_down " + fixture("down.png") + " }\n");
        b = button("b");
        ASSERT_NE(b, nullptr);
        ASSERT_NE(b->upTexture, nullptr);
        ASSERT_NE(b->downTexture, nullptr);
    }
    std::vector<std::string> faces() const { return drawnNames({{b->upTexture, "up"}, {b->downTexture, "down"}}); }
    UIButton* b = nullptr;
};

TEST_F(UiButtonTest, DrawsUpOrDownByTheHoverOfTheLastMouseCall) {
    // The draw offset adds to the location: x0 = (0.25 + 0.125) × 640 = 240 px. The size is 0.25 ×
    // 640 = 160 by 0.125 × 480 = 60 px.
    b->draw(0.125f, 0.0f);
    EXPECT_EQ(faces(), (std::vector<std::string>{"up"}));
    const Drawn d = drawn()[0];
    EXPECT_NEAR(d.x0, (0.25f + 0.125f) * 640, 0.01);
    EXPECT_NEAR(d.y0, 0.5f * 480, 0.01);
    EXPECT_NEAR(d.x1 - d.x0, 0.25f * 640, 0.01);
    EXPECT_NEAR(d.y1 - d.y0, 0.125f * 480, 0.01);

    bool click = false;
    b->mouse(0.125f, 0, 0.5f, 0.55f, &click);  // the point (0.375, 0.55) with the offset taken off
    EXPECT_TRUE(b->hover);
    dev.reset();
    b->draw(0.125f, 0);
    EXPECT_EQ(faces(), (std::vector<std::string>{"down"}));

    // A point outside clears the hover set by the previous call.
    b->mouse(0, 0, 0.9f, 0.9f, &click);
    EXPECT_FALSE(b->hover);
}

// A click inside with a command runs it and uses up the click; "callmenu" opens "q" as a pausing
// menu. Deactivate closes "p" but leaves the click unless a command also ran. An unknown action
// type, an empty action or a point outside leaves the click untouched.
TEST_F(UiButtonTest, Clicks) {
    const struct {
        const char* label;
        const char* actionType;
        const char* action;
        bool deactivate;
        float x, y;
        bool clickLeft;   // the click flag after the call
        int commands;     // runs of the counting command
        bool parentOpen;  // "p" still open
        bool menuOpened;  // "callmenu" opened "q"
    } cases[] = {
        {"command", "command", "ui_test_count", false, 0.3f, 0.55f, false, 1, true, false},
        {"on the far edges", "command", "ui_test_count", false, 0.5f, 0.625f, false, 1, true, false},
        {"outside", "command", "ui_test_count", false, 0.6f, 0.55f, true, 0, true, false},
        {"callmenu", "callmenu", "q", false, 0.3f, 0.55f, false, 0, true, true},
        {"deactivate alone leaves the click", "", "", true, 0.3f, 0.55f, true, 0, false, false},
        {"deactivate and command", "command", "ui_test_count", true, 0.3f, 0.55f, false, 1, false, false},
        {"other action type", "script", "ui_test_count", false, 0.3f, 0.55f, true, 0, true, false},
        {"action type without action", "command", "", false, 0.3f, 0.55f, true, 0, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        commandRuns = 0;
        // The menu state is global, so each case clears it and opens "p" again as a pausing menu.
        openMenus.clear();
        menuPauseFlags.clear();
        UI_OpenMenu("p", true);
        b->actionType = c.actionType;
        b->action = c.action;
        b->deactivate = c.deactivate;
        bool click = true;
        b->mouse(0, 0, c.x, c.y, &click);
        EXPECT_EQ(click, c.clickLeft);
        EXPECT_EQ(commandRuns, c.commands);
        EXPECT_EQ(openMenus["p"], c.parentOpen);
        // The && stops before the [] lookup when "q" is absent, so no entry is added.
        EXPECT_EQ(openMenus.count("q") && openMenus["q"], c.menuOpened);
        if (c.menuOpened) {
            EXPECT_TRUE(menuPauseFlags["q"]);
        }
        // Without a click nothing happens, wherever the cursor is.
        click = false;
        b->mouse(0, 0, c.x, c.y, &click);
        EXPECT_EQ(commandRuns, c.commands);
    }
}

class UiAnimation : public UiTest {
protected:
    // Menu "p" holds button "a", whose cinematic uses the "anim" frames. Opening "p" as a pausing
    // menu starts the animation.
    void load(const std::string& cinematic, const std::string& rest = "") {
        UiTest::load("{ type menu name p element a }\n{ type button name a parent p location \"0 0 0.5 0.1\" text idle cinematic \"" +
                     fixture("anim") + " " + cinematic + "\" " + rest + "}\n");
        a = button("a");
        ASSERT_NE(a, nullptr);
        UI_OpenMenu("p", true);
    }
    // Draws one frame with the time left set so that `frames` animation frames are due.
    void drawDue(int frames) {
        // At 10 fps, frames = 2 sets -0.15 s. Each step adds 0.1 s until the value is no longer
        // negative (-0.05, then 0.05), which makes two steps. The half-frame margin keeps float
        // error from changing that count.
        a->frameTimeLeft = -(static_cast<float>(frames) - 0.5f) / a->fps;
        if (frames == 0) a->frameTimeLeft = 10.0f;
        dev.reset();
        // The draw's console output to stdout is captured and thrown away.
        testing::internal::CaptureStdout();
        a->draw(0, 0);
        testing::internal::GetCapturedStdout();
    }
    std::string lastConsoleLine() { return C_ConsoleLine(98); }
    UIButton* a = nullptr;
};

TEST_F(UiAnimation, StepsThroughTheFramesThenClosesItsMenu) {
    load("10 0");
    drawDue(0);
    ASSERT_EQ(drawn().size(), 1u);
    EXPECT_FALSE(drawn()[0].text);
    EXPECT_EQ(a->frameIndex, 0);
    // Frame files are named by the base, a three-digit index and ".jpg".
    EXPECT_EQ(lastConsoleLine(), fixture("anim") + "000.jpg");

    drawDue(1);
    EXPECT_EQ(a->frameIndex, 1);
    EXPECT_GE(a->frameTimeLeft, 0.0f);
    EXPECT_EQ(drawn().size(), 1u);

    drawDue(1);  // frame 2, the last file
    EXPECT_EQ(a->frameIndex, 2);
    EXPECT_FALSE(a->finished);

    // Without looping, reaching a missing file finishes the animation, draws nothing, closes "p"
    // and unpauses.
    drawDue(1);  // frame 3 is missing
    EXPECT_TRUE(a->finished);
    EXPECT_TRUE(drawn().empty());
    EXPECT_FALSE(openMenus["p"]);
    EXPECT_FALSE(paused());

    drawDue(1);  // finished: the text
    ASSERT_EQ(drawn().size(), 1u);
    EXPECT_TRUE(drawn()[0].text);

    UI_OpenMenu("p", true);  // opening resets the animation
    EXPECT_EQ(a->frameIndex, 0);
    EXPECT_FALSE(a->finished);
}

// The first step after an opening measures its time from the opening, however long ago the
// clock was read before: a menu opened after ten idle seconds starts at frame 0.
TEST_F(UiAnimation, OpeningTheMenuRestartsTheClock) {
    load("10 0");
    UI_CloseMenu("p");
    // This moves the menu clock's last reading ten seconds into the past.
    menuTimer.tickCount -= 10 * menuTimer.ticksPerSecond;
    UI_OpenMenu("p", true);
    testing::internal::CaptureStdout();
    a->draw(0, 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(a->frameIndex, 0);
    EXPECT_FALSE(a->finished);
    EXPECT_TRUE(openMenus["p"]);
}

TEST_F(UiAnimation, SkipsFramesAndLoops) {
    load("10 1");
    drawDue(2);
    EXPECT_EQ(a->frameIndex, 2);
    // 2 + 5 = 7 has no file, so with looping the index goes back to 0 with a full frame of 0.1 s
    // left. The menu stays open.
    drawDue(5);  // frame 7 is missing: back to frame 0, nothing drawn
    EXPECT_EQ(a->frameIndex, 0);
    EXPECT_FLOAT_EQ(a->frameTimeLeft, 0.1f);
    EXPECT_TRUE(drawn().empty());
    EXPECT_TRUE(openMenus["p"]);
    EXPECT_FALSE(a->finished);
}

TEST_F(UiAnimation, AHighRateOrALongFrameDoesNotStall) {
    load("1000 0");
    EXPECT_FLOAT_EQ(a->fps, 1000) << "the highest rate is taken";
    // At 1000 fps this is 1e10 frames overdue; the draw must still return, finished and with no
    // negative time left.
    a->frameTimeLeft = -1e7f;
    a->draw(0, 0);
    EXPECT_TRUE(a->finished);
    EXPECT_GE(a->frameTimeLeft, 0.0f);
}

TEST_F(UiAnimation, AButtonThatReopensItsOwnMenuRestartsTheAnimation) {
    // "again" covers x and y from 0.5 to 1, and its "callmenu p" reopens the menu that holds it.
    UiTest::load("{ type button name a parent p location \"0 0 0.5 0.1\" cinematic \"" + fixture("anim") + " 10 0\" }\n"
                 "{ type button name again parent p location \"0.5 0.5 0.5 0.5\" text Again actiontype callmenu action p }\n"
                 "{ type menu name p element a element again }\n");
    a = button("a");
    ASSERT_NE(a, nullptr);
    UI_OpenMenu("p", true);
    drawDue(2);
    ASSERT_EQ(a->frameIndex, 2);
    a->frameTimeLeft = 10.0f;  // no frame due in the next menu frame
    // Cursor (480, 360) on the 640 × 480 screen is the point (0.75, 0.75), inside "again".
    uiCursorX = 480;
    uiCursorY = 360;  // over "again"
    testing::internal::CaptureStdout();
    UI_Frame(0, 0, true);
    testing::internal::GetCapturedStdout();
    // Reopening "p" resets the animation, and the button's own menu stays open without a
    // self-containment warning.
    EXPECT_EQ(a->frameIndex, 0);
    EXPECT_TRUE(openMenus["p"]);
    EXPECT_EQ(logText().find("holds itself"), std::string::npos) << logText();
}

TEST_F(UiAnimation, AMissingFirstFrameClosesTheMenuAtOnce) {
    // With no frame files at all, the first frame finishes the animation and closes the menu.
    UiTest::load("{ type menu name p element a }\n{ type button name a parent p location \"0 0 0.5 0.1\" text idle cinematic \"" +
                 fixture("none") + " 10 0\" }\n");
    UI_OpenMenu("p", true);
    UI_Frame(0, 0, false);
    EXPECT_TRUE(button("a")->finished);
    EXPECT_FALSE(openMenus["p"]);
}

TEST_F(UiReader, AMenuThatHoldsItselfIsDrawnOnce) {
    // "m" holds itself and also holds "n", which holds "m"; opening "m" logs the warning once.
    load("{ type menu name m element m element n element b }\n{ type menu name n element m }\n"
         "{ type button name b location \"0 0 0.5 0.1\" text x }\n");
    UI_OpenMenu("m", true);
    EXPECT_NE(logText().find("UIMenu::reset: WARNING: menu \"m\" holds itself; skipped\n"), std::string::npos);
    UI_Frame(0, 0, true);
    // m's button, and the cursor "+".
    EXPECT_EQ(drawn().size(), 2u);
    for (const char* op : {"draw", "mouse"})
        EXPECT_NE(logText().find(std::string("UIMenu::") + op + ": WARNING: menu \"m\" holds itself; skipped\n"),
                  std::string::npos)
            << op;
    UI_Frame(0, 0, true);
    // The device is not reset between frames, so the second frame's button and "+" bring the total
    // to four.
    EXPECT_EQ(drawn().size(), 4u);
}

TEST_F(UiReader, MenuOffsetsAddUpButBackgroundsTakeNone) {
    // "inner" carries a background, and "outer" holds "inner", which holds "b".
    load("{ type button name b location \"0.1 0.1 0.2 0.2\" image_up " + fixture("up.png") + " image_down " +
         fixture("down.png") + " }\n{ type menu name inner location \"0.25 0 1 1\" element b background " +
         fixture("cursor.png") + " }\n{ type menu name outer location \"0.25 0.5 1 1\" element inner }\n");
    UI_OpenMenu("outer", false);
    UI_Frame(0, 0, false);
    const auto d = drawn();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_NEAR(d[0].x0, 0.25f * 640, 0.01);  // the inner background at its own location
    EXPECT_NEAR(d[0].y0, 0, 0.01);
    // The offsets add up: 0.1 + 0.25 + 0.25 = 0.6, so x0 = 384 px, and 0.1 + 0 + 0.5 = 0.6, so y0
    // = 288 px.
    EXPECT_NEAR(d[1].x0, (0.1f + 0.25f + 0.25f) * 640, 0.01);
    EXPECT_NEAR(d[1].y0, (0.1f + 0.5f) * 480, 0.01);
}
