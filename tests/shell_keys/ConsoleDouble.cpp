/*
 * Implements the console's entry points on the global consoleDouble: key codes and printed text
 * become entries in its events list, and its open flag answers C_IsConsoleOpen.
 */
#include "ConsoleDouble.h"

#include <cstdarg>
#include <cstdio>

#include "shell/console.h"

ConsoleDouble consoleDouble;

void C_KeyEvent(int key) { consoleDouble.events.push_back("key " + std::to_string(key)); }

bool C_IsConsoleOpen() { return consoleDouble.open; }

void C_Print(const char* text) { consoleDouble.events.push_back(std::string("print ") + text); }

void C_Printf(const char* format, ...) {
    // vsnprintf cuts any formatted text longer than 1023 characters and ends it with a NUL, so a
    // single "print" event always records at most 1023 characters.
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    C_Print(buffer);
}
