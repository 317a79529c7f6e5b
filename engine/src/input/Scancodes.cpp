#include "vok/input/Scancodes.h"

#include <array>

namespace vok::input {

namespace {

// SDL scancode (USB HID usage) -> set 1. Extended keys carry 0x80.
constexpr ScancodePair kTable[] = {
    {4, 0x1E},   {5, 0x30},   {6, 0x2E},   {7, 0x20},   {8, 0x12},   {9, 0x21},    // A-F
    {10, 0x22},  {11, 0x23},  {12, 0x17},  {13, 0x24},  {14, 0x25},  {15, 0x26},   // G-L
    {16, 0x32},  {17, 0x31},  {18, 0x18},  {19, 0x19},  {20, 0x10},  {21, 0x13},   // M-R
    {22, 0x1F},  {23, 0x14},  {24, 0x16},  {25, 0x2F},  {26, 0x11},  {27, 0x2D},   // S-X
    {28, 0x15},  {29, 0x2C},                                                       // Y Z
    {30, 0x02},  {31, 0x03},  {32, 0x04},  {33, 0x05},  {34, 0x06},  {35, 0x07},   // 1-6
    {36, 0x08},  {37, 0x09},  {38, 0x0A},  {39, 0x0B},                             // 7-0
    {40, 0x1C},  // Return
    {41, 0x01},  // Escape
    {42, 0x0E},  // Backspace
    {43, 0x0F},  // Tab
    {44, 0x39},  // Space
    {45, 0x0C},  // -
    {46, 0x0D},  // =
    {47, 0x1A},  // [
    {48, 0x1B},  // ]
    {49, 0x2B},  // backslash (also the ISO key left of Return)
    {51, 0x27},  // ;
    {52, 0x28},  // '
    {53, 0x29},  // `
    {54, 0x33},  // ,
    {55, 0x34},  // .
    {56, 0x35},  // /
    {57, 0x3A},  // Caps Lock
    {58, 0x3B},  {59, 0x3C},  {60, 0x3D},  {61, 0x3E},  {62, 0x3F},  {63, 0x40},   // F1-F6
    {64, 0x41},  {65, 0x42},  {66, 0x43},  {67, 0x44},  {68, 0x57},  {69, 0x58},   // F7-F12
    {70, 0xB7},  // Print Screen
    {71, 0x46},  // Scroll Lock
    {72, 0xC5},  // Pause
    {73, 0xD2},  // Insert
    {74, 0xC7},  // Home
    {75, 0xC9},  // Page Up
    {76, 0xD3},  // Delete
    {77, 0xCF},  // End
    {78, 0xD1},  // Page Down
    {79, 0xCD},  // Right
    {80, 0xCB},  // Left
    {81, 0xD0},  // Down
    {82, 0xC8},  // Up
    {83, 0x45},  // Num Lock
    {84, 0xB5},  // keypad /
    {85, 0x37},  // keypad *
    {86, 0x4A},  // keypad -
    {87, 0x4E},  // keypad +
    {88, 0x9C},  // keypad Enter
    {89, 0x4F},  {90, 0x50},  {91, 0x51},                                          // keypad 1-3
    {92, 0x4B},  {93, 0x4C},  {94, 0x4D},                                          // keypad 4-6
    {95, 0x47},  {96, 0x48},  {97, 0x49},                                          // keypad 7-9
    {98, 0x52},  // keypad 0
    {99, 0x53},  // keypad .
    {100, 0x56}, // ISO key left of Z
    {101, 0xDD}, // Application (menu)
    {102, 0xDE}, // Power
    {103, 0x59}, // keypad =
    {104, 0x64}, {105, 0x65}, {106, 0x66}, {107, 0x67}, {108, 0x68}, {109, 0x69},  // F13-F18
    {110, 0x6A}, {111, 0x6B}, {112, 0x6C}, {113, 0x6D}, {114, 0x6E}, {115, 0x76},  // F19-F24
    {127, 0xA0}, // Mute
    {128, 0xB0}, // Volume Up
    {129, 0xAE}, // Volume Down
    {133, 0x7E}, // keypad , (Brazilian)
    {135, 0x73}, // International 1 (Ro)
    {136, 0x70}, // International 2 (Katakana/Hiragana)
    {137, 0x7D}, // International 3 (Yen)
    {138, 0x79}, // International 4 (Henkan)
    {139, 0x7B}, // International 5 (Muhenkan)
    {224, 0x1D}, // Left Ctrl
    {225, 0x2A}, // Left Shift
    {226, 0x38}, // Left Alt
    {227, 0xDB}, // Left GUI
    {228, 0x9D}, // Right Ctrl
    {229, 0x36}, // Right Shift
    {230, 0xB8}, // Right Alt (AltGr)
    {231, 0xDC}, // Right GUI
    {258, 0x99}, // Next Track
    {259, 0x90}, // Previous Track
    {260, 0xA4}, // Stop
    {261, 0xA2}, // Play/Pause
    {263, 0xED}, // Media Select
    {265, 0xEC}, // Mail
    {266, 0xA1}, // Calculator
    {267, 0xEB}, // My Computer
    {268, 0xE5}, // Browser Search
    {269, 0xB2}, // Browser Home
    {270, 0xEA}, // Browser Back
    {271, 0xE9}, // Browser Forward
    {272, 0xE8}, // Browser Stop
    {273, 0xE7}, // Browser Refresh
    {274, 0xE6}, // Browser Favorites
    {282, 0xDF}, // Sleep
};

// Further SDL scancodes for keys that share a set-1 code with an entry above.
constexpr ScancodePair kAliases[] = {
    {50, 0x2B},   // non-US # (the same physical key as backslash on ISO boards)
    {262, 0xA0},  // audio Mute
};

constexpr int kMaxSdl = 512;

struct Maps {
    std::array<unsigned char, kMaxSdl> toSet1{};
    std::array<unsigned short, 256> toSdl{};
};

const Maps& maps() {
    static const Maps m = [] {
        Maps r;
        for (const ScancodePair& p : kTable) {
            r.toSet1[p.sdl] = static_cast<unsigned char>(p.set1);
            r.toSdl[p.set1] = static_cast<unsigned short>(p.sdl);
        }
        for (const ScancodePair& p : kAliases) r.toSet1[p.sdl] = static_cast<unsigned char>(p.set1);
        return r;
    }();
    return m;
}

}  // namespace

int sdlScancodeToSet1(int sdlScancode) {
    if (sdlScancode < 0 || sdlScancode >= kMaxSdl) return 0;
    return maps().toSet1[sdlScancode];
}

int set1ToSdlScancode(int set1) {
    if (set1 < 0 || set1 > 255) return 0;
    return maps().toSdl[set1];
}

const ScancodePair* scancodeTable(std::size_t& count) {
    count = sizeof(kTable) / sizeof(kTable[0]);
    return kTable;
}

}  // namespace vok::input
