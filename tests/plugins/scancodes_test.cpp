/*
 * Tests the translation between SDL scan codes and set-1 codes. The exported table must pair each
 * key once and match both lookup functions. Known keys must give fixed codes, and whole SDL ranges
 * must have codes. Unknown or out-of-range input on either side gives 0, so 0 never stands for a
 * real key.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <set>

#include "vok/input/Scancodes.h"

using vok::input::set1ToSdlScancode;
using vok::input::sdlScancodeToSet1;

TEST(Scancodes, TableIsOneToOneAndRoundTrips) {
    std::size_t count = 0;
    // The table is returned as a pointer, and its length is written to count.
    const vok::input::ScancodePair* table = vok::input::scancodeTable(count);
    ASSERT_GT(count, 100u);
    // insert().second is false for a value already present, so any repeated SDL code or set-1 code
    // fails the test.
    std::set<int> sdl, set1;
    for (std::size_t i = 0; i < count; ++i) {
        const auto& p = table[i];
        SCOPED_TRACE(testing::Message() << "SDL " << p.sdl << " set1 0x" << std::hex << p.set1);
        EXPECT_TRUE(sdl.insert(p.sdl).second);
        EXPECT_TRUE(set1.insert(p.set1).second);
        // Codes stay from 1 to 255: 0 is kept for no code, and every code fits in one byte.
        EXPECT_GT(p.set1, 0);
        EXPECT_LT(p.set1, 256);
        // Each SDL value must be below SDL_NUM_SCANCODES, so it is a valid SDL scan code.
        EXPECT_LT(p.sdl, SDL_NUM_SCANCODES);
        EXPECT_EQ(sdlScancodeToSet1(p.sdl), p.set1);
        EXPECT_EQ(set1ToSdlScancode(p.set1), p.sdl);
    }
}

TEST(Scancodes, KnownKeys) {
    // Right control 0x9D and keypad enter 0x9C lie 0x80 above left control 0x1D and return 0x1C,
    // so keys sharing a base code stay distinct.
    const struct {
        SDL_Scancode sdl;
        int set1;
    } cases[] = {
        {SDL_SCANCODE_ESCAPE, 0x01},   {SDL_SCANCODE_1, 0x02},        {SDL_SCANCODE_0, 0x0B},
        {SDL_SCANCODE_A, 0x1E},        {SDL_SCANCODE_Q, 0x10},        {SDL_SCANCODE_Z, 0x2C},
        {SDL_SCANCODE_M, 0x32},        {SDL_SCANCODE_W, 0x11},        {SDL_SCANCODE_S, 0x1F},
        {SDL_SCANCODE_D, 0x20},        {SDL_SCANCODE_SPACE, 0x39},    {SDL_SCANCODE_RETURN, 0x1C},
        {SDL_SCANCODE_GRAVE, 0x29},    {SDL_SCANCODE_SEMICOLON, 0x27},
        {SDL_SCANCODE_NONUSBACKSLASH, 0x56},
        {SDL_SCANCODE_LSHIFT, 0x2A},   {SDL_SCANCODE_RSHIFT, 0x36},   {SDL_SCANCODE_LCTRL, 0x1D},
        {SDL_SCANCODE_RCTRL, 0x9D},    {SDL_SCANCODE_LALT, 0x38},     {SDL_SCANCODE_RALT, 0xB8},
        {SDL_SCANCODE_F1, 0x3B},       {SDL_SCANCODE_F3, 0x3D},       {SDL_SCANCODE_F9, 0x43},
        {SDL_SCANCODE_F10, 0x44},      {SDL_SCANCODE_F11, 0x57},      {SDL_SCANCODE_F12, 0x58},
        {SDL_SCANCODE_UP, 0xC8},       {SDL_SCANCODE_DOWN, 0xD0},     {SDL_SCANCODE_LEFT, 0xCB},
        {SDL_SCANCODE_RIGHT, 0xCD},    {SDL_SCANCODE_DELETE, 0xD3},   {SDL_SCANCODE_INSERT, 0xD2},
        {SDL_SCANCODE_HOME, 0xC7},     {SDL_SCANCODE_PAGEDOWN, 0xD1}, {SDL_SCANCODE_KP_ENTER, 0x9C},
        {SDL_SCANCODE_KP_DIVIDE, 0xB5}, {SDL_SCANCODE_KP_MULTIPLY, 0x37},
        {SDL_SCANCODE_KP_0, 0x52},     {SDL_SCANCODE_KP_7, 0x47},     {SDL_SCANCODE_KP_PERIOD, 0x53},
        {SDL_SCANCODE_NUMLOCKCLEAR, 0x45}, {SDL_SCANCODE_PAUSE, 0xC5},
        {SDL_SCANCODE_PRINTSCREEN, 0xB7},  {SDL_SCANCODE_LGUI, 0xDB},
        {SDL_SCANCODE_F13, 0x64},      {SDL_SCANCODE_F24, 0x76},      {SDL_SCANCODE_INTERNATIONAL3, 0x7D},
        {SDL_SCANCODE_MUTE, 0xA0},     {SDL_SCANCODE_AUDIONEXT, 0x99}, {SDL_SCANCODE_SLEEP, 0xDF},
    };
    // Every case is checked in both directions, so a key that maps only one way fails.
    for (const auto& c : cases) {
        SCOPED_TRACE(SDL_GetScancodeName(c.sdl));
        EXPECT_EQ(sdlScancodeToSet1(c.sdl), c.set1);
        EXPECT_EQ(set1ToSdlScancode(c.set1), c.sdl);
    }
}

TEST(Scancodes, EveryMainBlockAndKeypadKeyHasACode) {
    // Iterates over the integer values of a contiguous part of the SDL enumeration, from A through
    // the non-US backslash.
    for (int sc = SDL_SCANCODE_A; sc <= SDL_SCANCODE_NONUSBACKSLASH; ++sc)
        EXPECT_NE(sdlScancodeToSet1(sc), 0) << SDL_GetScancodeName(static_cast<SDL_Scancode>(sc));
    // The eight modifier keys, left control through right GUI.
    for (int sc = SDL_SCANCODE_LCTRL; sc <= SDL_SCANCODE_RGUI; ++sc)
        EXPECT_NE(sdlScancodeToSet1(sc), 0) << SDL_GetScancodeName(static_cast<SDL_Scancode>(sc));
}

TEST(Scancodes, SecondNamesForOneKeyMapForwardOnly) {
    // Two SDL names for one key both map to 0x2B, but the reverse lookup gives only one of them,
    // which keeps the table one-to-one.
    EXPECT_EQ(sdlScancodeToSet1(SDL_SCANCODE_NONUSHASH), 0x2B);
    EXPECT_EQ(set1ToSdlScancode(0x2B), SDL_SCANCODE_BACKSLASH);
}

TEST(Scancodes, UnknownAndOutOfRangeGiveZero) {
    // 0 and 3 lie below SDL_SCANCODE_A, LANG1 is a real key without a code, and 511, 512 and
    // 100000 reach or pass SDL_NUM_SCANCODES.
    for (int sdl : {-1, 0, 3, static_cast<int>(SDL_SCANCODE_LANG1), 511, 512, 100000})
        EXPECT_EQ(sdlScancodeToSet1(sdl), 0) << sdl;
    // 0x54, 0x80 and 0xFF lie in range but have no key; -5, 256 and 4096 lie outside 0 to 255.
    for (int set1 : {-5, 0, 0x54, 0x80, 0xFF, 256, 4096})
        EXPECT_EQ(set1ToSdlScancode(set1), 0) << set1;
}
