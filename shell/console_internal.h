// State of the console module, shared by its text side (console.cpp) and its drawing side
// (console_draw.cpp). Not for other modules.
#pragma once

namespace vok::video { class Videodevice; class Draw2DCache; class Font; class Texture2D; }

constexpr int kConsoleLines = 100;
constexpr int kConsoleLineBytes = 78;
constexpr int kConsoleColumns = 76;
constexpr int kConsoleShownLines = 11;
constexpr int kConsoleInputBytes = 1024;
// Line k of the shown lines (1 to kConsoleShownLines) has its baseline at y = k times the
// spacing and its text from x = kConsoleTextX, in pixels.
constexpr int kConsoleTextX = 10;
constexpr int kConsoleLineSpacing = 20;

extern char consoleLines[kConsoleLines][kConsoleLineBytes];
extern int consoleColumn;
extern char consoleInput[kConsoleInputBytes];
extern int consoleInputLength;
extern int consoleVisible;
extern int consoleScroll;
extern float consoleSlide;
extern char consoleCursorChar;

extern vok::video::Draw2DCache* consoleDraw2D;
extern vok::video::Font* consoleFont;
extern vok::video::Texture2D* consoleBackground;
extern vok::video::Videodevice* consoleVideodevice;

void C_EraseChar();
void C_PopLine();
void C_CmdToggleConsole();
// Clears every line, registers the toggle commands (first steps of C_InitConsole).
void C_ResetConsoleText();
// Moves the slide one step; returns true when the lines are to be drawn this frame.
bool C_StepConsoleSlide();
// Read-only view of line i (0 the oldest, 99 the current line); "" outside 0..99.
const char* C_ConsoleLine(int i);
