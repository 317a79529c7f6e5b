// The console's text side: the line buffer, the line editor and the slide.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "shell/cmd.h"
#include "shell/console.h"
#include "shell/console_internal.h"

char consoleLines[kConsoleLines][kConsoleLineBytes] = {};
int consoleColumn = 0;
char consoleInput[kConsoleInputBytes] = {};
int consoleInputLength = 0;
int consoleVisible = 0;
int consoleScroll = 89;
float consoleSlide = -0.5f;
char consoleCursorChar = '_';

vok::video::Draw2DCache* consoleDraw2D = nullptr;
vok::video::Font* consoleFont = nullptr;
vok::video::Texture2D* consoleBackground = nullptr;
vok::video::Videodevice* consoleVideodevice = nullptr;

namespace {

constexpr int kCurrentLine = kConsoleLines - 1;
constexpr int kLastScroll = kConsoleLines - kConsoleShownLines;
constexpr float kSlideHidden = -0.5f;
constexpr float kSlideShown = -0.01f;
constexpr float kSlideStep = 0.01f;

constexpr int kKeyErase = 127;
constexpr int kKeyEnter = 13;
constexpr int kKeyScrollBack = 43;
constexpr int kKeyScrollForward = 35;

void clearLine(int line) { std::memset(consoleLines[line], 0, kConsoleLineBytes); }

// Ends the current line: every line moves up by one and the current line starts empty.
void newLine() {
    consoleLines[kCurrentLine][consoleColumn] = 0;
    std::memmove(consoleLines[0], consoleLines[1], sizeof(consoleLines[0]) * kCurrentLine);
    clearLine(kCurrentLine);
    consoleColumn = 0;
}

void printPrompt() { C_Printf("#%c", consoleCursorChar); }

}  // namespace

const char* C_ConsoleLine(int line) {
    if (line < 0 || line >= kConsoleLines) return "";
    return consoleLines[line];
}

void C_Print(const char* text) {
    if (!text) return;
    for (const char* p = text; *p; ++p) {
        // A character that meets a full line is dropped, not carried over.
        if (*p == '\n' || consoleColumn >= kConsoleColumns) {
            newLine();
            continue;
        }
        consoleLines[kCurrentLine][consoleColumn++] = *p;
    }
}

void C_Printf(const char* format, ...) {
    if (!format) return;
    char buffer[kConsoleInputBytes];
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (written < 0) return;  // encoding error: nothing usable was formatted
    C_Print(buffer);
}

void C_PopLine() {
    std::memmove(consoleLines[1], consoleLines[0], sizeof(consoleLines[0]) * kCurrentLine);
    clearLine(0);
}

void C_EraseChar() {
    if (consoleColumn <= 0) {
        C_PopLine();
        consoleColumn = kConsoleColumns;
        return;
    }
    consoleLines[kCurrentLine][--consoleColumn] = 0;
}

void C_CmdToggleConsole() {
    consoleVisible = !consoleVisible;
    if (!consoleVisible) return;
    clearLine(kCurrentLine);
    consoleInputLength = 0;
    consoleInput[0] = 0;
    consoleColumn = 0;
    printPrompt();
}

void C_KeyEvent(int key) {
    if (!consoleVisible) return;

    switch (key) {
    case kKeyErase:
        if (consoleInputLength == 0) return;
        C_EraseChar();  // the cursor
        C_EraseChar();  // the last character
        C_Printf("%c", consoleCursorChar);
        consoleInput[--consoleInputLength] = 0;
        return;

    case kKeyEnter: {
        C_EraseChar();  // the cursor
        C_Print("\n");
        const std::string line(consoleInput, consoleInputLength);
        consoleInputLength = 0;
        C_ExecuteLine(line);
        // The line may have toggled the console, which empties the typed line on opening.
        std::memset(consoleInput, 0, sizeof consoleInput);
        consoleInputLength = 0;
        if (consoleVisible) printPrompt();
        return;
    }

    case kKeyScrollBack:
        if (consoleScroll > 0) --consoleScroll;
        return;

    case kKeyScrollForward:
        if (consoleScroll < kLastScroll) ++consoleScroll;
        return;

    default:
        // Key codes are bytes; 0 would end the echoed text early and is no character.
        if (key <= 0 || key > 255) return;
        if (consoleInputLength >= kConsoleInputBytes - 1) return;  // the typed line is full
        C_EraseChar();  // the cursor
        C_Printf("%c%c", key, consoleCursorChar);
        consoleInput[consoleInputLength++] = static_cast<char>(key);
        consoleInput[consoleInputLength] = 0;
        return;
    }
}

bool C_IsConsoleOpen() { return consoleVisible != 0; }

void C_ResetConsoleText() {
    std::memset(consoleLines, 0, sizeof consoleLines);
    consoleColumn = 0;
    C_AddCommand("toggle_console", C_CmdToggleConsole);
    C_AddCommand("tconsole", C_CmdToggleConsole);
    C_AddCommand("tc", C_CmdToggleConsole);
}

bool C_StepConsoleSlide() {
    if (!consoleVisible) {
        if (consoleSlide > kSlideHidden) consoleSlide -= kSlideStep;
        return false;
    }
    if (consoleSlide < kSlideShown) {
        consoleSlide += kSlideStep;
        return false;
    }
    return true;
}
