// Demo recording and playback: the three commands, the file's records and the demo step.
#include "game/g_demo.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <istream>
#include <locale>
#include <ostream>
#include <string>
#include <thread>

#include "game/Entity.h"
#include "game/g_local.h"
#include "shell/app.h"
#include "shell/cmd.h"
#include "shell/console.h"
#include "vok/input/Inputserver.h"
#include "vok/scene/Q3BSP.h"
#include "vok/video/Videodevice.h"

int demoState = DEMO_IDLE;
std::ofstream demoOutFile;
std::ifstream demoInFile;
vok::base::Timer demoTimer(true);
DemoWaitInterrupt demoWaitInterrupt = G_DemoWaitInterrupted;

namespace {

// A wait that has run this long is a pause in the recording, not the rest of a tick: from
// then on it reads the keyboard too (which takes the key events of that time).
constexpr double kKeyboardPollAfter = 0.1;

bool mapLoaded() { return worldBsp && worldBsp->isValid(); }

// Writes finite numbers in the default float format (general notation, the stream's
// precision) with std::to_chars, the same text as the C library's %g without its locale switch;
// any other format goes to the standard facet.
class DemoNumPut : public std::num_put<char> {
protected:
    iter_type do_put(iter_type out, std::ios_base& str, char fill, double v) const override {
        constexpr std::ios_base::fmtflags kOther =
            std::ios_base::floatfield | std::ios_base::showpos | std::ios_base::showpoint | std::ios_base::uppercase;
        if ((str.flags() & kOther) || str.width() > 0 || !std::isfinite(v))
            return std::num_put<char>::do_put(out, str, fill, v);
        char text[64];
        const int precision = str.precision() > 0 ? static_cast<int>(std::min<std::streamsize>(str.precision(), 40)) : 1;
        const std::to_chars_result r = std::to_chars(text, text + sizeof text, v, std::chars_format::general, precision);
        if (r.ec != std::errc()) return std::num_put<char>::do_put(out, str, fill, v);
        return std::copy(text, r.ptr, out);
    }
};

void markStart() {
    demoTimer.update();
    demoTimer.startMark = demoTimer.tickCount;
}

}  // namespace

void G_ImbueDemoStream(std::ios& stream) {
    static const std::locale demoLocale(std::locale::classic(), new DemoNumPut);
    stream.imbue(demoLocale);
}

double G_DemoTime() {
    return static_cast<double>(demoTimer.tickCount - demoTimer.startMark) * 10000.0 /
           static_cast<double>(demoTimer.ticksPerSecond);
}

void G_WriteDemoHeader(std::ostream& out, const std::string& mapName) {
    out << "veltodemo " << DEMO_VERSION << '\n' << mapName << '\n';
}

void G_WriteDemoRecord(std::ostream& out, std::int64_t time, const EntityList& entities) {
    out << time << '\n' << entities.size() << '\n';
    for (Entity* e : entities) {
        out << e->number() << '\n';
        e->writeState(out);
    }
}

bool G_ReadDemoRecord(std::istream& in, std::int64_t& time) {
    if (!(in >> time) || time == -1) return false;
    int count = 0;
    if (!(in >> count)) return false;
    for (int i = 0; i < count; ++i) {
        int slot = 0;
        if (!(in >> slot)) return false;
        Entity* e = (slot >= 0 && slot < MAX_WORLD_ENTITIES) ? worldEntities[slot] : nullptr;
        if (e) {
            e->readState(in);
        } else {
            float dropped;
            for (int k = 0; k < 6; ++k) in >> dropped;
        }
        if (!in) return false;
    }
    return true;
}

bool G_DemoWaitInterrupted(double waitedSeconds) {
    if (!app || !videodevice) return false;
    app->handleWindowEvents();
    if (videodevice->quitRequested()) return true;
    if (waitedSeconds < kKeyboardPollAfter || !app->inputServer || !app->keyboard) return false;
    app->inputServer->update();
    if (!app->keyboard->isButtonDown(1)) return false;  // Escape
    quitRequested = true;
    return true;
}

void G_CmdStop() {
    switch (demoState) {
    case DEMO_RECORDING:
        demoOutFile << "-1";
        demoOutFile.close();
        C_Printf("stopped demo\n");
        demoState = DEMO_IDLE;
        break;
    case DEMO_PLAYING:
        demoInFile.close();
        G_UnloadMap();
        demoState = DEMO_IDLE;
        break;
    default:
        break;
    }
}

void G_CmdRecord() {
    // The tokens first: ending a playback unloads the map, which executes a line of its own.
    const bool named = C_Argc() >= 2;
    const std::string name = named ? C_Argv(1).STLstring() : std::string();
    G_CmdStop();
    if (!named) {
        C_Printf("Usage: record demoname\n");
        return;
    }
    if (!mapLoaded()) {
        C_Printf("no map loaded\n");
        return;
    }
    demoOutFile.clear();
    G_ImbueDemoStream(demoOutFile);
    demoOutFile.open(name + ".vdm", std::ios::out | std::ios::trunc);
    if (demoOutFile.is_open()) {
        demoState = DEMO_RECORDING;
        G_WriteDemoHeader(demoOutFile, currentMapName);
    }
    C_Printf("recording to %s\n", name.c_str());
    markStart();
}

void G_CmdPlay() {
    const bool named = C_Argc() >= 2;
    const std::string name = named ? C_Argv(1).STLstring() : std::string();
    G_CmdStop();
    if (!named) {
        C_Printf("Usage: play demoname\n");
        return;
    }
    demoInFile.clear();
    demoInFile.open(name + ".vdm", std::ios::in);
    if (!demoInFile.is_open()) {
        C_Printf("can not open %s\n", name.c_str());
        return;
    }
    std::string magic;
    demoInFile >> magic;
    if (magic != "veltodemo") {
        C_Printf("%s is not a demo file\n", name.c_str());
        demoInFile.close();
        return;
    }
    int version = 0;
    demoInFile >> version;
    if (version != DEMO_VERSION) {
        C_Printf("wrong demo file version, %d should be %d\n", version, DEMO_VERSION);
        demoInFile.close();
        return;
    }
    std::string mapName;
    demoInFile >> mapName;
    currentMapName = mapName;
    C_Printf("playing %s\n", name.c_str());
    C_ExecuteLine("map " + currentMapName);
    // A load that failed after the map file (no player) unloads again: no map, no playback.
    if (!currentMapName.empty() && mapLoaded()) {
        demoState = DEMO_PLAYING;
    } else {
        demoInFile.close();
    }
    markStart();
}

namespace {

void recordStep() {
    demoTimer.update();
    G_WriteDemoRecord(demoOutFile, static_cast<std::int64_t>(G_DemoTime()), touchCheckList);
}

void playbackStep() {
    demoTimer.update();
    const double now = G_DemoTime();
    std::int64_t t = 0;
    do {
        if (!G_ReadDemoRecord(demoInFile, t)) {
            G_CmdStop();
            return;
        }
    } while (now > static_cast<double>(t));

    // Hold the frame until the record is due.
    const auto begin = std::chrono::steady_clock::now();
    for (;;) {
        demoTimer.update();
        const double remaining = static_cast<double>(t) - G_DemoTime();  // 1/10000 s
        if (remaining <= 0.0) return;
        const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        if (demoWaitInterrupt && demoWaitInterrupt(waited)) return;
        if (remaining > 20.0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

void G_DemoStep() {
    if (demoState == DEMO_RECORDING) {
        recordStep();
    } else if (demoState == DEMO_PLAYING) {
        playbackStep();
    }
}
