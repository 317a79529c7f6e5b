// The menu manager: open menus and their pause flags, the cursor, the one-frame click, the
// menu music, start-up and shutdown of the menus.
#include <string>

#include "shell/cmd.h"
#include "shell/console.h"
#include "shell/sound.h"
#include "ui/ui_local.h"
#include "vok/base/Localfile.h"
#include "vok/base/Log.h"
#include "vok/video/Texture2D.h"

using vok::math::FloatRectangle;

// Closing a menu only sets its entry false; entries are erased only by UI_Shutdown.
std::map<std::string, bool> openMenus;
std::map<std::string, bool> menuPauseFlags;
vok::base::Timer menuTimer(true);
float uiCursorX = 0, uiCursorY = 0;
vok::video::Texture2D* uiCursorTexture = nullptr;
int uiMouseButtonDown = 0;
bool menuMusicStarted = false;

namespace {

const char* const kMenuFile = "varuredir/ui/test.gui";
const char* const kCursorFile = "varuredir/ui/cursor.jpg";
const char* const kMenuMusic = "varuredir/music/menu.mp3";

bool anyMenuPauses() {
    for (const auto& [name, pauses] : menuPauseFlags)
        if (pauses) return true;
    return false;
}

// True in the first frame in which the left button is seen down.
bool takeClick(bool button) {
    // uiMouseButtonDown is 1 from the frame the press is taken until a frame sees the button up,
    // so holding the button gives one click, not one per frame.
    if (uiMouseButtonDown == 0 && button) {
        uiMouseButtonDown = 1;
        return true;
    }
    if (uiMouseButtonDown == 1 && !button) uiMouseButtonDown = 0;
    return false;
}

float clamp(float v, float hi) { return v < 0 ? 0 : (v > hi ? hi : v); }

void moveCursor(float dx, float dy) {
    uiCursorX = clamp(uiCursorX + dx, kCursorWidth);
    uiCursorY = clamp(uiCursorY + dy, kCursorHeight);
}

// Every open menu in name order; entries opened during the walk are seen when they sort later.
void drawAndFeedMenus(bool* click) {
    // The factors are 1/640 and 1/480, turning cursor pixels into screen fractions: (320, 240)
    // becomes (0.5, 0.5).
    const float x = uiCursorX * 0.0015625f, y = uiCursorY * 0.0020833334f;
    // Each menu draws and then takes the mouse, and all share one click flag, so the first open
    // menu in name order that acts on the click uses it up for the rest.
    for (auto it = openMenus.begin(); it != openMenus.end(); ++it) {
        if (!it->second) continue;
        UIElement* menu = UI_FindElement(it->first);
        if (!menu) continue;
        menu->draw(0, 0);
        menu->mouse(0, 0, x, y, click);
    }
}

void drawCursor() {
    const float x = uiCursorX / kCursorWidth, y = uiCursorY / kCursorHeight;
    // The image is 0.05 by 0.066 of the screen, shifted by half of each so that it is centred on
    // the cursor point.
    if (uiCursorTexture)
        C_DrawImage(uiCursorTexture, nullptr, FloatRectangle(x - 0.025f, y - 0.033f, 0.05f, 0.066f), 0);
    else
        C_DrawText("+", FloatRectangle(x, y, 0.0f, 0.05f), 0);
}

}  // namespace

void UI_OpenMenu(const vok::base::String& nameText, bool pausing) {
    const std::string name = nameText.STLstring();
    openMenus[name] = true;
    menuPauseFlags[name] = pausing;
    // A non-pausing open leaves "paused" as it was; only UI_CloseMenu recomputes it from all
    // flags.
    if (pausing) C_SetCvarBool("paused", true);
    // The menu music starts only the first time "asmenu" opens.
    if (name == "asmenu" && !menuMusicStarted) {
        S_SetMusic(kMenuMusic);
        menuMusicStarted = true;
    }
    // "credits" and "asmenu" swap: opening credits closes asmenu, and closing credits reopens
    // asmenu as a pausing menu.
    if (name == "credits") UI_CloseMenu("asmenu");
    if (UIElement* e = UI_FindElement(name)) e->reset();
    menuTimer.update();
}

void UI_CloseMenu(const vok::base::String& nameText) {
    const std::string name = nameText.STLstring();
    openMenus[name] = false;
    menuPauseFlags[name] = false;
    C_SetCvarBool("paused", anyMenuPauses());
    if (name == "credits") UI_OpenMenu("asmenu", true);
}

void UI_CmdMenu() {
    auto it = openMenus.find("ingame_menu");
    if (it == openMenus.end() || !it->second) UI_OpenMenu("ingame_menu", true);
    else UI_CloseMenu("ingame_menu");
}

void UI_Frame(float dx, float dy, bool button) {
    bool click = takeClick(button);
    // Read before the menus take the click, so a menu opened or closed by this frame's click
    // changes whether the cursor is drawn only from the next frame.
    const bool pausing = anyMenuPauses();
    moveCursor(dx, dy);
    drawAndFeedMenus(&click);
    if (pausing) drawCursor();
}

void UI_Init() {
    C_AddCommand("menu", UI_CmdMenu);

    vok::base::Localfile file;
    if (file.open(kMenuFile, "r")) UI_Load(file);
    else vok::base::log("UI_Init", vok::base::LOG_WARNING) << kMenuFile << " not found: no menus\n";
    file.close();

    if (file.open(kCursorFile, "rb")) {
        // The old cursor texture is deleted before it is replaced, since this global owns it.
        delete uiCursorTexture;
        uiCursorTexture = C_LoadImage(file, 0);
    } else {
        vok::base::log("UI_Init", vok::base::LOG_WARNING) << kCursorFile << " not found: the cursor is \"+\"\n";
    }
    file.close();

    UI_OpenMenu("asmenu", true);
}

void UI_Shutdown() {
    delete uiCursorTexture;
    uiCursorTexture = nullptr;
    UI_FreeElements();
    openMenus.clear();
}
