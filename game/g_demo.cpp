// Demo recording and playback: the three commands, the file's records and the demo step.
#include "game/g_demo.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <istream>
#include <ostream>
#include <string>
#include <thread>

#include "game/Entity.h"
#include "game/g_local.h"
#include "shell/cmd.h"
#include "shell/console.h"
#include "shell/shell.h"
#include "vok/base/Localfile.h"
#include "vok/scene/Q3BSP.h"

int demoState = DEMO_IDLE;
std::ofstream demoOutFile;
std::ifstream demoInFile;
vok::base::Timer demoTimer(true);
DemoWaitInterrupt demoWaitInterrupt = G_DemoWaitInterrupted;

namespace {

// A wait that has run this long is a pause in the recording, not the rest of a tick: from
// then on it reads the input too. A shorter one leaves the input to the main loop, which then
// sees the mouse motion of the wait as well.
constexpr double kInputPollAfter = 0.1;

bool mapLoaded() { return worldBsp && worldBsp->isValid(); }

// Six significant digits in the general notation, as a standard stream writes a float by
// default ("-0", "1e-05", "-nan"); at most 16 characters ("-1.17549e-38").
char* putFloat(char* p, float f) {
    return std::to_chars(p, p + 16, static_cast<double>(f), std::chars_format::general, 6).ptr;
}

template <class Int>
char* putInt(char* p, Int v, char after) {
    p = std::to_chars(p, p + 24, v).ptr;
    *p++ = after;
    return p;
}

char* putVector(char* p, const vok::math::Vector3f& v) {
    p = putFloat(p, v.x);
    *p++ = ' ';
    p = putFloat(p, v.y);
    *p++ = ' ';
    p = putFloat(p, v.z);
    *p++ = '\n';
    return p;
}

void markStart() {
    demoTimer.update();
    demoTimer.startMark = demoTimer.tickCount;
}

}  // namespace

double G_DemoTime() {
    return static_cast<double>(demoTimer.tickCount - demoTimer.startMark) * 10000.0 /
           static_cast<double>(demoTimer.ticksPerSecond);
}

void G_WriteDemoHeader(std::ostream& out, const std::string& mapName) {
    out << "veltodemo " << DEMO_VERSION << '\n' << mapName << '\n';
}

void G_WriteDemoRecord(std::ostream& out, std::int64_t time, const EntityList& entities) {
    // Kept between ticks: a record is built in it and written at once.
    static std::string text;
    constexpr std::size_t kEntryMax = 12 + 2 * (3 * 17);
    text.resize(48 + entities.size() * kEntryMax);
    char* p = text.data();
    p = putInt(p, time, '\n');
    p = putInt(p, entities.size(), '\n');
    for (Entity* e : entities) {
        p = putInt(p, e->number(), '\n');
        p = putVector(p, e->origin());
        p = putVector(p, e->angles());
    }
    // The standard file buffer sends a piece of 1 KB or more straight to the file: smaller
    // pieces fill its buffer, so that most ticks make no system call.
    constexpr std::ptrdiff_t kPiece = 1000;
    for (const char* from = text.data(); from < p; from += kPiece)
        out.write(from, std::min(kPiece, p - from));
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

bool G_DemoWaitInterrupted(double waitedSeconds) { return waitPoll(waitedSeconds >= kInputPollAfter); }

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
    // A fifo or a device there would block the open or never end.
    if (vok::base::checkLocalFile(name + ".vdm", "G_CmdRecord", true))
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
    if (vok::base::checkLocalFile(name + ".vdm", "G_CmdPlay", false)) demoInFile.open(name + ".vdm", std::ios::in);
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
