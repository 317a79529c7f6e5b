#include "shell/keynames.h"

#include <SDL.h>
#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <array>
#include <cstring>

#include "vok/base/Cp1252.h"
#include "vok/input/Scancodes.h"

namespace {

// One key of scan code set 1 (extended keys as 0x80 + code): the character a US layout prints
// on it, or else its English and German names.
struct KeyEntry {
    int code;
    const char* us;
    const char* english;
    const char* german;
};

// "\xDC" is Ü and "\xC4" Ä in Windows-1252.
const KeyEntry kKeys[] = {
    {0x01, nullptr, "Esc", "ESC"},
    {0x02, "1", nullptr, nullptr},
    {0x03, "2", nullptr, nullptr},
    {0x04, "3", nullptr, nullptr},
    {0x05, "4", nullptr, nullptr},
    {0x06, "5", nullptr, nullptr},
    {0x07, "6", nullptr, nullptr},
    {0x08, "7", nullptr, nullptr},
    {0x09, "8", nullptr, nullptr},
    {0x0A, "9", nullptr, nullptr},
    {0x0B, "0", nullptr, nullptr},
    {0x0C, "-", nullptr, nullptr},
    {0x0D, "=", nullptr, nullptr},
    {0x0E, nullptr, "Backspace", "R\xDC" "CKTASTE"},
    {0x0F, nullptr, "Tab", "TAB"},
    {0x10, "q", nullptr, nullptr},
    {0x11, "w", nullptr, nullptr},
    {0x12, "e", nullptr, nullptr},
    {0x13, "r", nullptr, nullptr},
    {0x14, "t", nullptr, nullptr},
    {0x15, "y", nullptr, nullptr},
    {0x16, "u", nullptr, nullptr},
    {0x17, "i", nullptr, nullptr},
    {0x18, "o", nullptr, nullptr},
    {0x19, "p", nullptr, nullptr},
    {0x1A, "[", nullptr, nullptr},
    {0x1B, "]", nullptr, nullptr},
    {0x1C, nullptr, "Enter", "EINGABE"},
    {0x1D, nullptr, "Ctrl", "STRG"},
    {0x1E, "a", nullptr, nullptr},
    {0x1F, "s", nullptr, nullptr},
    {0x20, "d", nullptr, nullptr},
    {0x21, "f", nullptr, nullptr},
    {0x22, "g", nullptr, nullptr},
    {0x23, "h", nullptr, nullptr},
    {0x24, "j", nullptr, nullptr},
    {0x25, "k", nullptr, nullptr},
    {0x26, "l", nullptr, nullptr},
    {0x27, ";", nullptr, nullptr},
    {0x28, "'", nullptr, nullptr},
    {0x29, "`", nullptr, nullptr},
    {0x2A, nullptr, "Shift", "UMSCHALT"},
    {0x2B, "\\", nullptr, nullptr},
    {0x2C, "z", nullptr, nullptr},
    {0x2D, "x", nullptr, nullptr},
    {0x2E, "c", nullptr, nullptr},
    {0x2F, "v", nullptr, nullptr},
    {0x30, "b", nullptr, nullptr},
    {0x31, "n", nullptr, nullptr},
    {0x32, "m", nullptr, nullptr},
    {0x33, ",", nullptr, nullptr},
    {0x34, ".", nullptr, nullptr},
    {0x35, "/", nullptr, nullptr},
    {0x36, nullptr, "Right Shift", "UMSCHALT RECHTS"},
    {0x37, nullptr, "Num *", "* (ZEHNERTASTATUR)"},
    {0x38, nullptr, "Alt", "ALT"},
    {0x39, nullptr, "Space", "LEER"},
    {0x3A, nullptr, "Caps Lock", "FESTSTELL"},
    {0x3B, nullptr, "F1", "F1"},
    {0x3C, nullptr, "F2", "F2"},
    {0x3D, nullptr, "F3", "F3"},
    {0x3E, nullptr, "F4", "F4"},
    {0x3F, nullptr, "F5", "F5"},
    {0x40, nullptr, "F6", "F6"},
    {0x41, nullptr, "F7", "F7"},
    {0x42, nullptr, "F8", "F8"},
    {0x43, nullptr, "F9", "F9"},
    {0x44, nullptr, "F10", "F10"},
    {0x45, nullptr, "Num Lock", "NUM"},
    {0x46, nullptr, "Scroll Lock", "ROLLEN"},
    {0x47, nullptr, "Num 7", "7 (ZEHNERTASTATUR)"},
    {0x48, nullptr, "Num 8", "8 (ZEHNERTASTATUR)"},
    {0x49, nullptr, "Num 9", "9 (ZEHNERTASTATUR)"},
    {0x4A, nullptr, "Num -", "- (ZEHNERTASTATUR)"},
    {0x4B, nullptr, "Num 4", "4 (ZEHNERTASTATUR)"},
    {0x4C, nullptr, "Num 5", "5 (ZEHNERTASTATUR)"},
    {0x4D, nullptr, "Num 6", "6 (ZEHNERTASTATUR)"},
    {0x4E, nullptr, "Num +", "+ (ZEHNERTASTATUR)"},
    {0x4F, nullptr, "Num 1", "1 (ZEHNERTASTATUR)"},
    {0x50, nullptr, "Num 2", "2 (ZEHNERTASTATUR)"},
    {0x51, nullptr, "Num 3", "3 (ZEHNERTASTATUR)"},
    {0x52, nullptr, "Num 0", "0 (ZEHNERTASTATUR)"},
    {0x53, nullptr, "Num Del", "KOMMA (ZEHNERTASTATUR)"},
    {0x54, nullptr, "Sys Req", "S-ABF"},
    {0x56, "\\", nullptr, nullptr},
    {0x57, nullptr, "F11", "F11"},
    {0x58, nullptr, "F12", "F12"},
    {0x59, nullptr, "Num =", "= (ZEHNERTASTATUR)"},
    {0x64, nullptr, "F13", "F13"},
    {0x65, nullptr, "F14", "F14"},
    {0x66, nullptr, "F15", "F15"},
    {0x67, nullptr, "F16", "F16"},
    {0x68, nullptr, "F17", "F17"},
    {0x69, nullptr, "F18", "F18"},
    {0x6A, nullptr, "F19", "F19"},
    {0x6B, nullptr, "F20", "F20"},
    {0x6C, nullptr, "F21", "F21"},
    {0x6D, nullptr, "F22", "F22"},
    {0x6E, nullptr, "F23", "F23"},
    {0x76, nullptr, "F24", "F24"},
    // Extended keys (0xE0 prefix), as the keyboard device reports them.
    {0x9C, nullptr, "Num Enter", "EINGABE (ZEHNERTASTATUR)"},
    {0x9D, nullptr, "Right Ctrl", "STRG-RECHTS"},
    {0xB5, nullptr, "Num /", "/ (ZEHNERTASTATUR)"},
    {0xB7, nullptr, "Prnt Scrn", "DRUCK"},
    {0xB8, nullptr, "Right Alt", "ALT GR"},
    {0xC5, nullptr, "Pause", "PAUSE"},
    {0xC7, nullptr, "Home", "POS1"},
    {0xC8, nullptr, "Up", "NACH-OBEN"},
    {0xC9, nullptr, "Page Up", "BILD-AUF"},
    {0xCB, nullptr, "Left", "NACH-LINKS"},
    {0xCD, nullptr, "Right", "NACH-RECHTS"},
    {0xCF, nullptr, "End", "ENDE"},
    {0xD0, nullptr, "Down", "NACH-UNTEN"},
    {0xD1, nullptr, "Page Down", "BILD-AB"},
    {0xD2, nullptr, "Insert", "EINFG"},
    {0xD3, nullptr, "Delete", "ENTF"},
    {0xDB, nullptr, "Left Windows", "LINKE WINDOWS"},
    {0xDC, nullptr, "Right Windows", "RECHTE WINDOWS"},
    {0xDD, nullptr, "Application", "ANWENDUNG"},
};

const KeyEntry* findKey(int code) {
    static const auto table = [] {
        std::array<const KeyEntry*, 256> t{};
        for (const KeyEntry& k : kKeys) t[k.code] = &k;
        return t;
    }();
    return code >= 0 && code < 256 ? table[code] : nullptr;
}

// A key that prints a character: not a keypad or function key (those carry the scan code
// mask) and not a control character or the space bar, which have names.
bool printsCharacter(SDL_Keycode k) { return k > 0x20 && k != 0x7F && !(k & SDLK_SCANCODE_MASK); }

bool layoutIsGerman() {
    return SDL_GetKeyFromScancode(SDL_SCANCODE_SEMICOLON) == 0xF6 &&
           SDL_GetKeyFromScancode(SDL_SCANCODE_Y) == 'z';
}

// The spacing accent that a dead keysym shows on its key; 0 for other keysyms.
SDL_Keycode spacingAccent(KeySym sym) {
    static const struct { KeySym dead; SDL_Keycode accent; } accents[] = {
        {XK_dead_grave, 0x60},     {XK_dead_acute, 0xB4},    {XK_dead_circumflex, 0x5E},
        {XK_dead_tilde, 0x7E},     {XK_dead_macron, 0xAF},   {XK_dead_breve, 0x2D8},
        {XK_dead_abovedot, 0x2D9}, {XK_dead_diaeresis, 0xA8}, {XK_dead_abovering, 0x2DA},
        {XK_dead_doubleacute, 0x2DD}, {XK_dead_caron, 0x2C7}, {XK_dead_cedilla, 0xB8},
        {XK_dead_ogonek, 0x2DB},
    };
    for (const auto& a : accents)
        if (a.dead == sym) return a.accent;
    return 0;
}

// The accent that a dead key of the main block shows, from the X server's layout (SDL gives
// dead keys no character); 0 when the key is not dead or the video driver is not X11. X servers
// number keys by their evdev codes plus 8, and evdev numbers the main block by its set 1 codes.
SDL_Keycode deadKeyAccent(int scancode) {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0 || scancode >= 0x80) return 0;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 0;
    XkbStateRec state{};
    XkbGetState(display, XkbUseCoreKbd, &state);
    const KeySym sym = XkbKeycodeToKeysym(display, static_cast<KeyCode>(scancode + 8), state.group, 0);
    XCloseDisplay(display);
    return spacingAccent(sym);
}

}  // namespace

std::string K_PlatformKeyName(int scancode) {
    const KeyEntry* key = findKey(scancode);
    if (!key) return {};
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return key->us ? key->us : key->english;

    if (key->us) {
        const auto sdl = static_cast<SDL_Scancode>(vok::input::set1ToSdlScancode(scancode));
        SDL_Keycode k = SDL_GetKeyFromScancode(sdl);
        if (!printsCharacter(k)) k = deadKeyAccent(scancode);
        const unsigned char byte = vok::base::unicodeToCp1252(static_cast<unsigned>(k));
        return byte ? std::string(1, static_cast<char>(byte)) : std::string();
    }
    return layoutIsGerman() ? key->german : key->english;
}
