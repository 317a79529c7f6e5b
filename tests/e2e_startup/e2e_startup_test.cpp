// The real programs, started in a temporary copy of the run folder on the X server of
// Xvfb: the window, the log, "user.cfg", Escape, and every start-up failure.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Process.h"
#include "tests/support/RunFolder.h"
#include "tests/support/Waits.h"

namespace fs = std::filesystem;

namespace {

// The names of the lines of a written "user.cfg" (each line: name, blank, value).
std::vector<std::string> cvarNames(const std::vector<std::string>& cfgLines) {
    std::vector<std::string> names;
    for (const std::string& line : cfgLines) names.push_back(line.substr(0, line.find(' ')));
    return names;
}

// Whether every piece occurs in text, in this order.
::testing::AssertionResult hasInOrder(const std::string& text, const std::vector<std::string>& pieces) {
    std::size_t at = 0;
    for (const std::string& piece : pieces) {
        std::size_t found = text.find(piece, at);
        if (found == std::string::npos)
            return ::testing::AssertionFailure() << "missing (in order) \"" << piece << "\" in velto.log:\n" << text;
        at = found + piece.size();
    }
    return ::testing::AssertionSuccess();
}

// A program of the run folder; wait takes whole seconds.
class Program : public Process {
public:
    Program(const RunFolder& folder, const char* name, std::vector<std::string> env = {})
        : Process(folder.dir(), name, std::move(env)) {}
    int wait(int seconds) { return Process::wait(std::chrono::seconds(seconds)); }
};

// The id of the window titled "VELTO", or "" when none appears in time.
std::string waitForWindow(Program& program, int seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until && program.running()) {
        const std::string window = veltoWindow();
        if (!window.empty()) return window;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::string();
}

// Focuses the window, waits until the main loop has seen it active (input before that is
// dropped), and holds Escape until the program ends; its exit code.
int quitWithEscape(Program& program, const RunFolder& folder, const std::string& window) {
    shell("xdotool windowfocus --sync " + window + " >/dev/null 2>&1");
    if (!waitForActivation(folder)) ADD_FAILURE() << "the window was never activated; log:\n" << folder.log();
    return holdEscapeUntilExit(program);
}

// Starts velto, waits for its window, holds Escape and returns the exit code.
int runUntilEscape(const RunFolder& folder, std::string* geometry = nullptr) {
    Program velto(folder, "velto");
    std::string window = waitForWindow(velto, 60);
    if (window.empty()) {
        ADD_FAILURE() << "no window titled VELTO; output:\n" << readFile(folder.dir() / "program-output.txt");
        return velto.wait(1);
    }
    if (geometry) *geometry = shell("xdotool getwindowgeometry " + window);
    return quitWithEscape(velto, folder, window);
}

void requireRealPlugins(const RunFolder& folder) {
    for (const char* plugin : {"velto", "opengldrv.so", "dinput8drv.so"})
        ASSERT_TRUE(folder.hasProgram(plugin)) << plugin << " is not built in " << VELTO_RUN_FOLDER;
}

const std::vector<std::string> kShutdownLines = {"\nShutting down....\n",         "Enabling cursor\n",
                                                 "Inputserver shut down\n",       "Videodevice shut down\n",
                                                 "Input dynobject deallocated\n", "Video dynobject deallocated\n",
                                                 "Audio dynobject deallocated\n"};

TEST(WindowTest, OpensTheWindowLogsTheSetupAndQuitsOnEscape) {
    RunFolder folder(VELTO_RUN_FOLDER, E2E_PLUGIN_FOLDER);
    requireRealPlugins(folder);
    // An empty zip archive and a file that is no archive: both are found, twice.
    writeFile(folder.dir() / "aaa.pk3", std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    writeFile(folder.dir() / "zzz.pk3", "not an archive");
    folder.setConfig("sensitivity 5\nfov 120\nrfog 1\npaused 1\nnamed_only\nzeta 1\nAlpha 2\n_under 3\n");

    std::string geometry;
    EXPECT_EQ(runUntilEscape(folder, &geometry), 0);
    EXPECT_NE(geometry.find("Geometry: 640x480"), std::string::npos) << geometry;

    const std::string log = folder.log();
    std::vector<std::string> expected = {"Working path is " + folder.dir().string() + "\n",
                                         "Scanning for pk3s...\n",
                                         "Found aaa.pk3\n",
                                         "Found zzz.pk3\n",
                                         "Scanning for pk3s...\n",
                                         "Found aaa.pk3\n",
                                         "Found zzz.pk3\n",
                                         "\nShutting down....\n",
                                         "Enabling cursor\n",
                                         "\nVideo setup: using opengldrv.so (",
                                         ")\n",
                                         "640x480 @ 60 Hz\n",
                                         "32 bit colorformat 16 bit depthformat\n",
                                         "windowed, vsync off\n",
                                         "Device: ",
                                         "\nInput setup: using dinput8drv.so (",
                                         ")\n",
                                         "2 input devices\n\n"};
    expected.insert(expected.end(), kShutdownLines.begin(), kShutdownLines.end());
    EXPECT_TRUE(hasInOrder(log, expected));
    EXPECT_EQ(log.find("main(): "), std::string::npos) << log;
    // Nothing is released before the game has started.
    EXPECT_GT(log.find("shut down\n"), log.find("2 input devices\n"));

    // Every cvar in byte order of the names; the start-up values replaced what the file held, and
    // the main menu that the program starts in pauses the game.
    const std::vector<std::string> cfg = lines(folder.config());
    const std::vector<std::string> names = cvarNames(cfg);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << folder.config();
    for (const char* line :
         {"sensitivity 1", "fov 90", "rfog 0", "paused 1", "named_only ", "zeta 1", "Alpha 2", "_under 3"})
        EXPECT_NE(std::find(cfg.begin(), cfg.end(), line), cfg.end()) << line << "\n" << folder.config();
    EXPECT_EQ(cfg.front(), "Alpha 2");
}

// Not a pass/fail criterion: prints the time from starting the program to its first
// SDL_GL_SwapWindow, for three starts. Each start must still end with code 0 on Escape.
TEST(WindowTest, MeasuresTheTimeToTheFirstPresentedFrame) {
    std::vector<double> times;
    for (int run = 0; run < 3; ++run) {
        RunFolder folder(VELTO_RUN_FOLDER, E2E_PLUGIN_FOLDER);
        requireRealPlugins(folder);
        const fs::path stamp = folder.dir() / "first-present.txt";
        Program velto(folder, "velto",
                      {std::string("LD_PRELOAD=") + FIRST_PRESENT_PROBE, "VELTO_FIRST_PRESENT_FILE=" + stamp.string()});
        std::string window = waitForWindow(velto, 60);
        ASSERT_FALSE(window.empty());
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!fs::exists(stamp) && velto.running() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::string text = readFile(stamp);
        if (!text.empty()) times.push_back((std::atoll(text.c_str()) - velto.startNs()) / 1e6);
        EXPECT_EQ(quitWithEscape(velto, folder, window), 0);
    }
    if (times.empty()) {
        std::printf("start-up to first presented frame: not seen (no SDL_GL_SwapWindow call)\n");
        return;
    }
    std::sort(times.begin(), times.end());
    std::printf("start-up to first presented frame (ms):");
    for (double t : times) std::printf(" %.1f", t);
    std::printf("; median %.1f\n", times[times.size() / 2]);
    RecordProperty("first_present_median_ms", static_cast<int>(times[times.size() / 2]));
}

TEST(FailuresTest, D3d9BuildHasNoVideoPluginAndEndsCleanly) {
    RunFolder folder(VELTO_RUN_FOLDER, E2E_PLUGIN_FOLDER);
    ASSERT_TRUE(folder.hasProgram("velto-d3d9"));
    Program d3d9(folder, "velto-d3d9");
    EXPECT_EQ(d3d9.wait(60), 0);
    const std::string log = folder.log();
    EXPECT_TRUE(hasInOrder(log, {"\nShutting down....\n", "Enabling cursor\n",
                                 "main(): ERROR: Could not load createVideodeviceInstance() from d3d9drv.so\n",
                                 "\nShutting down....\n", "Video dynobject deallocated\n"}));
    EXPECT_EQ(log.find("Input dynobject"), std::string::npos);
    // Written at exit: no user.cfg was read, and start-up ended before it set anything.
    EXPECT_TRUE(fs::exists(folder.dir() / "user.cfg"));
    EXPECT_EQ(folder.config(), "");
}

TEST(FailuresTest, EachStartupFailureIsLoggedUnderMainAndEndsWithCode0) {
    struct Case {
        const char* config;
        std::string message;
        std::vector<std::string> releases;  // shutdown lines that must follow
    };
    const Case cases[] = {
        {"r_videodevice nosuchdrv\n",
         "Could not load createVideodeviceInstance() from nosuchdrv.so",
         {"Video dynobject deallocated\n"}},
        {"r_videodevice e2e_video_no_description\n",
         "Could not load videodeviceDescription() from e2e_video_no_description.so",
         {"Video dynobject deallocated\n"}},
        {"r_videodevice e2e_video_null\n",
         "Could not create videodevice instance",
         {"Inputserver shut down\n", "Input dynobject deallocated\n", "Video dynobject deallocated\n",
          "Audio dynobject deallocated\n"}},
        {"r_videodevice e2e_video_invalid\n",
         "Videodevice is invalid",
         {"Inputserver shut down\n", "Videodevice shut down\n", "Audio dynobject deallocated\n"}},
        {"i_inputdevice nosuchinput\n",
         "Could not load createInputserverInstance() from nosuchinput.so",
         {"Input dynobject deallocated\n", "Video dynobject deallocated\n"}},
        {"i_inputdevice e2e_input_no_description\n",
         "Could not load inputserverDescription() from e2e_input_no_description.so",
         {"Input dynobject deallocated\n", "Video dynobject deallocated\n"}},
        {"i_inputdevice e2e_input_null\n",
         "Could not create inputserver instance",
         {"Videodevice shut down\n", "Input dynobject deallocated\n", "Audio dynobject deallocated\n"}},
        {"i_inputdevice e2e_input_invalid\n",
         "Inputserver is invalid",
         {"Inputserver shut down\n", "Videodevice shut down\n", "Audio dynobject deallocated\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        RunFolder folder(VELTO_RUN_FOLDER, E2E_PLUGIN_FOLDER);
        requireRealPlugins(folder);
        folder.setConfig(c.config);
        Program velto(folder, "velto");
        EXPECT_EQ(velto.wait(60), 0);
        std::vector<std::string> expected = {"main(): ERROR: " + c.message + "\n", "\nShutting down....\n",
                                             "Enabling cursor\n"};
        expected.insert(expected.end(), c.releases.begin(), c.releases.end());
        const std::string log = folder.log();
        EXPECT_TRUE(hasInOrder(log, expected));
        EXPECT_EQ(log.find("Video setup"), std::string::npos);
        // The configuration is written back, with the plug-in line it was started with.
        EXPECT_NE(folder.config().find(std::string(c.config, std::string(c.config).size() - 1)), std::string::npos)
            << folder.config();
    }
}

TEST(BadConfigTest, StartsDespiteBinaryBytesLongLinesAndThousandsOfNames) {
    RunFolder folder(VELTO_RUN_FOLDER, E2E_PLUGIN_FOLDER);
    requireRealPlugins(folder);
    std::string cfg;
    unsigned seed = 12345;
    for (int i = 0; i < 4096; ++i) {
        seed = seed * 1103515245u + 12345u;
        cfg += static_cast<char>((seed >> 16) & 0xFF);
    }
    cfg += "\n" + std::string(1 << 20, 'x') + " " + std::string(1 << 16, 'y') + "\n";
    for (int i = 0; i < 5000; ++i) cfg += "name" + std::to_string(i) + " " + std::to_string(i) + "\n";
    cfg += std::string("\0\0\0 \r\n\r\n", 9);
    folder.setConfig(cfg);

    EXPECT_EQ(runUntilEscape(folder), 0);
    const std::string written = folder.config();
    const std::vector<std::string> out = lines(written);
    const std::vector<std::string> names = cvarNames(out);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_NE(std::find(out.begin(), out.end(), "name4999 4999"), out.end());
    EXPECT_NE(std::find(out.begin(), out.end(), "sensitivity 1"), out.end());
    EXPECT_NE(written.find(std::string(1 << 20, 'x') + " " + std::string(1 << 16, 'y') + "\n"), std::string::npos);
}

// A pipe in place of "user.cfg" would block the start and the exit: it is refused both times,
// the game runs and Escape ends it, and the pipe is left as it was.
TEST(BadConfigTest, PipeAsConfigurationIsRefusedAndEscapeStillQuits) {
    RunFolder folder(VELTO_RUN_FOLDER, E2E_PLUGIN_FOLDER);
    requireRealPlugins(folder);
    const fs::path cfg = folder.dir() / "user.cfg";
    fs::remove(cfg);
    ASSERT_EQ(mkfifo(cfg.c_str(), 0644), 0);

    EXPECT_EQ(runUntilEscape(folder), 0);
    EXPECT_TRUE(hasInOrder(folder.log(), {"Localfile::open: WARNING: user.cfg: not a regular file, refused\n",
                                          "readCFGFile: could not find user.cfg\n",
                                          "writeCFGFile: WARNING: user.cfg: not a regular file, refused\n"}));
    EXPECT_TRUE(fs::is_fifo(cfg));
}

}  // namespace
