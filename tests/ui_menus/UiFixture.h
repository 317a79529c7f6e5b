// The fixture of the menu tests: the console's 2D side on a recording device, the log captured,
// menus loaded from text, and the drawn pictures read back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "RecordingVideodevice.h"
#include "shell/cmd.h"
#include "shell/console.h"
#include "ui/ui_local.h"
#include "vok/base/Log.h"
#include "vok/base/Streamable.h"
#include "vok/video/Texture2D.h"

inline std::string fixture(const std::string& file) { return std::string(VELTO_UI_FIXTURES) + "/" + file; }

// A drawn picture: its texture and its rectangle on the 640 x 480 screen, in pixels.
struct Drawn {
    vok::video::TextureId texture = 0;
    bool text = false;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        vok::base::logstream(log_);
        testing::internal::CaptureStdout();
        C_InitConsole(&dev, fixture("up.png"), VELTO_FONT_FILE);
        testing::internal::GetCapturedStdout();
        C_SetCvarBool("paused", false);
        dev.reset();
    }
    void TearDown() override {
        UI_Shutdown();
        menuPauseFlags.clear();
        uiCursorX = uiCursorY = 0;
        uiMouseButtonDown = 0;
        menuMusicStarted = false;
        C_ShutdownConsole();
        vok::base::resetLogstream();
    }

    void load(const std::string& text) {
        vok::base::MemStreamable in(text.data(), text.size());
        UI_Load(in);
    }
    std::string logText() const {
        const auto& d = log_.data();
        return std::string(d.begin(), d.end());
    }
    UIButton* button(const std::string& name) { return dynamic_cast<UIButton*>(UI_FindElement(name)); }
    UIMenu* menu(const std::string& name) { return dynamic_cast<UIMenu*>(UI_FindElement(name)); }
    bool paused() {
        bool p = false;
        C_GetCvarBool("paused", p);
        return p;
    }

    // The draw calls recorded since the last reset, as pictures.
    std::vector<Drawn> drawn() const {
        std::vector<Drawn> out;
        for (const auto& d : dev.draws) {
            Drawn p;
            p.texture = d.textures.empty() ? 0 : d.textures[0];
            p.text = d.program == vok::video::Program::Text;
            p.x0 = p.y0 = 1e9f;
            p.x1 = p.y1 = -1e9f;
            for (const auto& v : d.vertices) {
                p.x0 = std::min(p.x0, v.position[0]);
                p.y0 = std::min(p.y0, v.position[1]);
                p.x1 = std::max(p.x1, v.position[0]);
                p.y1 = std::max(p.y1, v.position[1]);
            }
            out.push_back(p);
        }
        return out;
    }
    // Which of the textures each draw call used: "up", "down", "text" or "other".
    std::vector<std::string> drawnNames(const std::vector<std::pair<const vok::video::Texture2D*, std::string>>& names) const {
        std::vector<std::string> out;
        for (const Drawn& d : drawn()) {
            std::string n = d.text ? "text" : "other";
            for (const auto& [tex, name] : names)
                if (tex && tex->id() == d.texture && !d.text) n = name;
            out.push_back(n);
        }
        return out;
    }

    RecordingVideodevice dev;
    vok::base::MemStreamable log_;
};
