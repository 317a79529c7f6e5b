// Fuzzes the menu reader with arbitrary text, then opens every element as a menu and runs menu
// frames with clicks over the screen. No video device is set, so images are never read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ui/ui_local.h"
#include "vok/base/Streamable.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vok::base::MemStreamable in(data, size);
    UI_Load(in);

    std::vector<std::string> names;
    for (const auto& [name, element] : uiElementTable) names.push_back(name);
    for (std::size_t i = 0; i < names.size() && i < 16; ++i) UI_OpenMenu(names[i], i % 2 == 0);

    const float moves[][2] = {{320, 240}, {-100, -100}, {-400, 300}, {500, 0}};
    bool down = true;
    for (const auto& m : moves) {
        UI_Frame(m[0], m[1], down);
        down = !down;
    }
    UI_CmdMenu();
    UI_Frame(0, 0, true);

    UI_Shutdown();
    menuPauseFlags.clear();
    uiMouseButtonDown = 0;
    uiCursorX = uiCursorY = 0;
    return 0;
}
