// libFuzzer target: the game's console commands and cvars run against a loaded map. Each input
// line is one command line: its first byte picks the command or cvar (the rest of the line is
// its arguments), so that lines of the registered vocabulary come up at once; a game tick of a
// fixed frame time runs after every line. Maps load and unload among the lines ("map",
// "maprestart", "nextmap", "mainmenu", demo playback, exit triggers).
//
// Everything happens in a scratch folder made at the start: two small compiled maps under
// the names of the map cycle's first two ("zero152" is missing), and three demo files whose
// records are all due at once, so that playback does not depend on the clock. "record" always
// writes to "scratch.vdm" there and "play" names one of the prepared demos, so that no line
// reaches a file outside the folder and every run of an input does the same.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "RecordingVideodevice.h"
#include "game/g_demo.h"
#include "game/g_local.h"
#include "shell/app.h"
#include "shell/cmd.h"
#include "shell/console.h"
#include "shell/keys.h"
#include "shell/sound.h"
#include "tests/support/GameClock.h"
#include "tests/support/MapText.h"
#include "tools/mapc/mapc.h"
#include "ui/ui.h"
#include "vok/base/Log.h"
#include "vok/scene/Camera.h"
#include "vok/scene/DOT3Renderer.h"

namespace {

// The commands that the game, the shell and the menus register, and the cvars they read.
const char* const kWords[] = {
    "map", "maprestart", "nextmap", "mainmenu", "quit", "record", "play", "stop", "vertexstorage", "mipmaps",
    "texquality", "wireframe", "transparency", "viewfrustumculling", "+forward", "-forward", "+back", "-back",
    "+moveright", "-moveright", "+moveleft", "-moveleft", "+jump", "-jump", "+attack", "-attack", "coords",
    "noclip", "testbox", "bind", "s_play", "s_stop", "s_enqueue", "s_loopmode", "menu", "starttimer",
    "stoptimer", "toggle_console", "paused", "fov", "sensitivity", "rshadows", "rfog",
};
constexpr std::size_t kNumWords = sizeof(kWords) / sizeof(kWords[0]);
const char* const kMaps[] = {"map1", "velto0104s", "zero152", "", "../map1"};
const char* const kDemos[] = {"due", "nomap", "cut"};

constexpr std::size_t kMaxLines = 48;
constexpr float kTick = 0.01f;

std::string room(const std::string& entities) {
    std::string s = "{\n\"classname\" \"worldspawn\"\n";
    s += maptext::Box({-528, -528, -16}, {528, 528, 0}, "common/caulk");
    s += maptext::Box({-528, -528, 512}, {528, 528, 528}, "common/caulk");
    s += maptext::Box({-528, -528, 0}, {-512, 528, 512}, "common/caulk");
    s += maptext::Box({512, -528, 0}, {528, 528, 512}, "common/caulk");
    s += maptext::Box({-512, -528, 0}, {512, -512, 512}, "common/caulk");
    s += maptext::Box({-512, 512, 0}, {512, 528, 512}, "common/caulk");
    s += maptext::Box({-64, 200, 0}, {64, 240, 24}, "base/wall");  // a step
    return s + "}\n" + entities;
}

std::string entity(const std::string& classname, const std::string& keys, const std::string& brush = "") {
    return "{\n\"classname\" \"" + classname + "\"\n" + keys + brush + "}\n";
}

void writeMap(const std::string& name, const std::string& text) {
    mapc::CompileResult r = mapc::MAPC_Compile(text);
    if (!r.ok) std::abort();
    std::ofstream("maps/" + name + ".bsp", std::ios::binary)
        .write(reinterpret_cast<const char*>(r.bsp.data()), static_cast<std::streamsize>(r.bsp.size()));
}

std::filesystem::path scratch;

void makeScratchFolder() {
    char dir[] = "/tmp/velto_fuzz_commands_XXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0) std::abort();
    scratch = dir;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(scratch, ignored);
    });
    std::filesystem::create_directory("maps");
    writeMap("map1", room(entity("info_player_deathmatch", "\"origin\" \"0 0 40\"\n\"angle\" \"90\"\n") +
                          entity("trigger_timer", "\"action\" \"start\"\n", maptext::Box({-64, 32, 0}, {64, 64, 64}, "common/trigger")) +
                          entity("trigger_push", "\"target\" \"apex\"\n", maptext::Box({-64, 96, 0}, {64, 128, 8}, "common/trigger")) +
                          entity("target_position", "\"targetname\" \"apex\"\n\"origin\" \"0 300 300\"\n") +
                          entity("weapon_rocketlauncher", "\"origin\" \"0 -40 24\"\n") +
                          entity("weapon_grenadelauncher", "\"origin\" \"40 0 24\"\n") +
                          entity("item_velto", "\"origin\" \"-40 0 24\"\n") +
                          entity("light", "\"origin\" \"0 0 200\"\n\"_color\" \"1 0.5 0.5\"\n") +
                          entity("func_fovwarp", "\"target\" \"apex\"\n", maptext::Box({100, -64, 0}, {140, 64, 64}, "common/trigger")) +
                          entity("phys_model", "", maptext::Box({-200, -200, 0}, {-168, -168, 32}, "base/wall")) +
                          entity("trigger_restart", "", maptext::Box({-400, 300, 0}, {-300, 400, 8}, "common/trigger")) +
                          entity("trigger_exit", "\"map\" \"velto0104s\"\n", maptext::Box({300, 300, 0}, {400, 400, 64}, "common/trigger"))));
    writeMap("velto0104s", room(entity("info_player_deathmatch", "\"origin\" \"0 0 40\"\n") +
                                entity("trigger_timer", "\"action\" \"stop\"\n", maptext::Box({-64, 32, 0}, {64, 64, 64}, "common/trigger")) +
                                entity("func_static", "", maptext::Box({200, 200, 0}, {240, 240, 40}, "base/wall")) +
                                entity("trigger_exit", "\"map\" \"zero152\"\n", maptext::Box({-64, -128, 0}, {64, -96, 64}, "common/trigger"))));
    // Records at time 0 are all due at the first step: playback reads them at once and ends.
    std::ofstream("due.vdm") << "veltodemo 5\nmap1\n0 2\n0\n10 20 30\n0 1 0\n1\n1e9 nan 3\n0 0 0\n0 1\n99 1 2 3 4 5 6\n-1";
    std::ofstream("nomap.vdm") << "veltodemo 5\nzero152\n0 0\n-1";
    std::ofstream("cut.vdm") << "veltodemo 5\nvelto0104s\n0 3\n0\n1 2";
}

RecordingVideodevice* device;

void start() {
    makeScratchFolder();
    device = new RecordingVideodevice;
    videodevice = device;
    K_Init();
    C_InitConsole(device, "no_background.jpg", "no_font.ttf");
    camera = new vok::scene::Camera("camera");
    renderer = new vok::scene::DOT3Renderer(*device);
    G_Init(device, nullptr);
    S_Init(nullptr);
    UI_Init();
    HUD_Init();
    demoWaitInterrupt = [](double) { return true; };
    // Stopped as the shell stops it, before the scratch folder goes: the leak check at exit
    // then finds whatever the game keeps past its shutdown.
    std::atexit([] {
        UI_Shutdown();
        shutdownGameSide();
        S_Shutdown();
        videodevice = nullptr;
        delete device;
        device = nullptr;
    });
}

// The argument of a line that names a file: fixed names only.
std::string fileArgument(const std::string& word, unsigned char pick) {
    if (word == "map") return kMaps[pick % 5];
    if (word == "record") return "scratch";
    if (word == "play") return kDemos[pick % 3];
    return "";
}

}  // namespace

// The corpus folders and input files of the command line become absolute, and crash files go to
// the folder the fuzzer started in, before the scratch folder becomes the working directory.
// The game side stops and the scratch folder goes at exit.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static std::vector<std::string> args;
    static std::vector<char*> pointers;
    bool prefixed = false;
    for (int i = 0; i < *argc; ++i) {
        const std::string arg = (*argv)[i];
        prefixed = prefixed || arg.rfind("-artifact_prefix=", 0) == 0;
        args.push_back(i > 0 && arg[0] != '-' ? std::filesystem::absolute(arg).string() : arg);
    }
    if (!prefixed) args.push_back("-artifact_prefix=" + std::filesystem::current_path().string() + "/");
    for (std::string& arg : args) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    *argv = pointers.data();
    *argc = static_cast<int>(args.size());
    start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vok::base::MemStreamable log;
    vok::base::logstream(log);

    // The same state before every input: no map, the start-up cvars.
    C_ExecuteLine("stop");
    C_ExecuteLine("mainmenu");
    readCFGFile("");
    C_SetCvarBool("paused", false);
    C_SetCvarInt("fov", 90);
    C_SetCvarInt("sensitivity", 1);
    quitRequested = false;

    const std::string text(reinterpret_cast<const char*>(data), size);
    std::size_t begin = 0;
    for (std::size_t n = 0; n < kMaxLines && begin < text.size(); ++n) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(begin, end - begin);
        begin = end + 1;
        if (line.empty()) continue;
        const std::string word = kWords[static_cast<unsigned char>(line[0]) % kNumWords];
        std::string args = line.substr(1);
        const std::string file = fileArgument(word, args.empty() ? 0 : static_cast<unsigned char>(args[0]));
        if (word == "map" || word == "record" || word == "play") args = file;
        C_ExecuteLine(word + " " + args);
        quitRequested = false;
        device->reset();
        primeFrameTime(kTick);
        G_Frame(0.1f * static_cast<float>(n % 7), 0.3f * static_cast<float>(n % 5), 0);
    }
    vok::base::resetLogstream();
    return 0;
}
