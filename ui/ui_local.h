// Menu elements, the .gui reader, the menu manager's state and the level timer. Not for other
// modules: they use ui/ui.h.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ui/ui.h"
#include "vok/base/Timer.h"
#include "vok/math/FloatRectangle.h"

namespace vok::base { class Streamable; }
namespace vok::video { class Texture2D; }

// ---- UIElement.cpp, UIButton.cpp, UIMenu.cpp: the menu elements ----

// Positions and sizes are screen fractions; `location` is relative to the menus that hold the
// element, whose x and y add up into the offset passed down.
class UIElement {
public:
    UIElement() = default;
    virtual ~UIElement() = default;
    UIElement(const UIElement&) = delete;
    UIElement& operator=(const UIElement&) = delete;

    // Keys of every element: "parent", "type", "name", "location". Unknown keys are ignored.
    virtual void setProperty(std::string key, std::string value);
    virtual void draw(float offsetX, float offsetY) {}
    virtual void reset() {}
    // click: true when the button went down this frame and no element has used the click yet;
    // an element that acts on it sets it false.
    virtual void mouse(float offsetX, float offsetY, float cursorX, float cursorY, bool* click) {}

    std::string name() const { return name_; }

    std::string type;
    std::string name_;
    std::string parent;  // the menu that a deactivating click or a finished animation closes
    vok::math::FloatRectangle location;
};

// A button: two images (up, and down while the cursor is over it), or else its text; an
// optional frame animation; a click runs a command line or opens a menu.
class UIButton : public UIElement {
public:
    UIButton() = default;
    ~UIButton() override;

    void setProperty(std::string key, std::string value) override;
    void draw(float offsetX, float offsetY) override;
    void reset() override;
    void mouse(float offsetX, float offsetY, float cursorX, float cursorY, bool* click) override;

    std::string imageUp, imageDown, cinematicBase, text, actionType, action;
    float fps = 0;
    float frameTimeLeft = 0;
    int frameIndex = 0;
    bool finished = false;
    bool loop = false;
    bool deactivate = false;
    bool hover = false;
    vok::video::Texture2D* upTexture = nullptr;    // owned
    vok::video::Texture2D* downTexture = nullptr;  // owned

private:
    void drawAnimationFrame(const vok::math::FloatRectangle& r);
};

// A menu: an optional background and child elements by name, found afresh at every use.
class UIMenu : public UIElement {
public:
    UIMenu() = default;
    ~UIMenu() override;

    void setProperty(std::string key, std::string value) override;
    void draw(float offsetX, float offsetY) override;
    void reset() override;
    void mouse(float offsetX, float offsetY, float cursorX, float cursorY, bool* click) override;

    std::string background;
    std::list<std::string> elements;
    vok::video::Texture2D* backgroundTexture = nullptr;  // owned

    enum Operation { Draw, Mouse, Reset };
    static constexpr int kOperations = 3;

private:
    // Guards against a menu that holds itself (directly or through other menus) and against
    // nesting deeper than kMaxMenuDepth: such a child is skipped, with one log line. Each
    // operation has its own guard, so a click inside a menu may still reset (reopen) that menu.
    bool enter(Operation op);
    void leave(Operation op);
    bool active_[kOperations] = {};
    bool warned_[kOperations] = {};
};

constexpr int kMaxMenuDepth = 32;
constexpr float kMaxCinematicFps = 1000;  // frames per second of a button animation

// Loads an image file of a menu element into texture (replacing and deleting what it held; null
// when the file does not decode). A file that does not open leaves texture as it was and gives a
// log line; returns whether the file opened.
bool UI_LoadImageFile(const std::string& file, const std::string& element, vok::video::Texture2D*& texture);

// ---- ui_load.cpp: the .gui reader and the element store ----

constexpr int kMaxGuiPairs = 32;

// One block of a .gui text that makes an element.
struct GuiBlock {
    std::string type;                                         // "menu" or "button"
    std::vector<std::pair<std::string, std::string>> pairs;  // the kept pairs, in file order
    int droppedPairs = 0;                                     // pairs beyond kMaxGuiPairs
};

struct GuiText {
    std::vector<GuiBlock> blocks;  // the blocks that make an element, in file order
    int untypedBlocks = 0;         // complete blocks without a type "menu" or "button"
    std::vector<std::string> log;  // log lines of the faults found, in order
};

// Splits a menu text into blocks of key/value pairs (no side effects). Reading stops at the
// first zero byte, at a block that does not open with "{" and at an end inside a block.
GuiText UI_ParseGui(const std::string& text);

// Empties the element store and the menu tables (deleting the old elements), reads the whole
// stream and builds the elements of its blocks.
void UI_Load(vok::base::Streamable& stream);
// The element filed under the name, or null.
UIElement* UI_FindElement(std::string name);
// Whether (x, y) lies in the rectangle, edges included; false for NaN.
bool UI_PointInRect(const vok::math::FloatRectangle& rect, float x, float y);
// Deletes every element and empties the store.
void UI_FreeElements();

extern std::list<UIElement*> uiElementList;              // owns every element, in file order
extern std::map<std::string, UIElement*> uiElementTable;  // elements by name; the later wins

// ---- ui_menus.cpp: the menu manager and the cursor ----

extern std::map<std::string, bool> openMenus;       // name -> open; drawn in name order
extern std::map<std::string, bool> menuPauseFlags;  // name -> pauses the game while open
extern vok::base::Timer menuTimer;                  // clock of the button animations
extern float uiCursorX, uiCursorY;                  // 0..640, 0..480
extern vok::video::Texture2D* uiCursorTexture;      // owned; null: the cursor is "+"
extern int uiMouseButtonDown;
extern bool menuMusicStarted;

constexpr float kCursorWidth = 640.0f;
constexpr float kCursorHeight = 480.0f;

void UI_CmdMenu();

// ---- hud.cpp: the HUD and the level timer ----

enum LevelTimerState { LEVELTIMER_HIDDEN = 0, LEVELTIMER_RUNNING = 1, LEVELTIMER_STOPPED = 2 };

extern vok::base::Timer levelTimer;  // startMark: the tick count of the last "starttimer"
extern int levelTimerState;

void HUD_CmdStartTimer();
void HUD_CmdStopTimer();
// "Time: s:hh" for a time of `ticks` at `ticksPerSecond`.
std::string HUD_FormatTime(std::int64_t ticks, std::int64_t ticksPerSecond);
// The text HUD_Draw draws for the timer now (as of its last update); empty while hidden.
std::string HUD_TimeText();
