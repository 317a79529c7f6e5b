// Stands in for the drop-down console in shell tests: records typed key codes and printed text
// and lets a test open or close it. The command table is the real one.
#pragma once

#include <string>
#include <vector>

struct ConsoleDouble {
    bool open = false;
    // In order: "key <code>" for each C_KeyEvent, "print <text>" for each printed text, and
    // whatever the tests' own command handlers append.
    std::vector<std::string> events;

    void reset() {
        open = false;
        events.clear();
    }
};

extern ConsoleDouble consoleDouble;
