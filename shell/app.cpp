/*
 * Runs the program. velto_main starts logging, reads user.cfg and starts PhysicsFS, then creates
 * the global App, mounts the pk3 archives and runs initDrivers and mainloop. initDrivers loads the
 * video, input and audio plug-ins named by cvars, opens the window and the input devices, and then
 * runs initGame. Each pass of mainloop handles window events, updates the input and runs frame,
 * which turns the mouse into viewAngles, passes the keys to K_Event and draws. The waits called
 * during a frame store keyboard events in waitKeyEvents, and the next frame replays them first;
 * shutdown releases the game side, the devices and then the libraries.
 */
#include "shell/app.h"

#include <physfs.h>

#include <algorithm>
#include <chrono>
#include <new>
#include <string>
#include <thread>

#include "game/game.h"
#include "shell/cmd.h"
#include "shell/console.h"
#include "shell/keys.h"
#include "shell/platform.h"
#include "shell/sound.h"
#include "ui/ui.h"
#include "vok/audio/Audioserver.h"
#include "vok/base/Dynobject.h"
#include "vok/base/Float4.h"
#include "vok/base/Localfile.h"
#include "vok/base/Log.h"
#include "vok/input/Inputserver.h"
#include "vok/scene/Camera.h"
#include "vok/scene/DOT3Renderer.h"
#include "vok/scene/Q3BSP.h"
#include "vok/video/Videodevice.h"

using vok::base::Dynobject;
using vok::base::String;
using vok::base::logstream;

// Null before velto_main creates the App and after it deletes it, so the free waitPoll returns
// false and waitForClick does nothing.
App* app = nullptr;
vok::video::Videodevice* videodevice = nullptr;
vok::scene::Camera* camera = nullptr;
vok::scene::DOT3Renderer* renderer = nullptr;
vok::math::Vector3f viewAngles(0.0f, 0.0f, 0.0f);
// Set by App::waitPoll when Escape is held; frame returns its negation, which ends the main loop.
bool quitRequested = false;

namespace {

// Default of "r_videodevice"; velto_main sets it from the program's build.
std::string defaultVideodeviceName = "opengldrv";

// Lets a null description or PhysicsFS error text be streamed as an empty string.
const char* orEmpty(const char* text) { return text ? text : ""; }

// A plug-in's create function, its description function (null when not asked for) and file name.
template <class CreateFn>
struct Plugin {
    CreateFn create = nullptr;
    const char* (*description)() = nullptr;
    String file;
};

// Opens the plug-in "<name>.so" into library and finds its entry points. A required plug-in
// must export create and, when named, description: a missing one is a StartupError naming it;
// an optional plug-in without them gives nulls.
template <class CreateFn>
Plugin<CreateFn> loadPlugin(Dynobject*& library, const String& name, const char* create, const char* description,
                            bool required) {
    Plugin<CreateFn> plugin;
    plugin.file = name + ".so";
    // Stored in the caller's pointer before any throw, so shutdownDrivers can still unload a
    // library whose symbols are missing.
    library = new Dynobject(plugin.file.cstr());
    // A null name is skipped, so an optional description never fails the check.
    for (const char* symbol : {create, description}) {
        if (symbol && required && !library->function(symbol))
            throw StartupError(std::string("Could not load ") + symbol + "() from " + plugin.file.STLstring());
    }
    // For an optional plug-in without the symbol this is null, which initDrivers tests before
    // calling.
    plugin.create = reinterpret_cast<CreateFn>(library->function(create));
    if (description) plugin.description = reinterpret_cast<const char* (*)()>(library->function(description));
    return plugin;
}

// Closes a plug-in library that loadPlugin opened, with one log line.
void unloadPlugin(Dynobject*& library, const char* kind) {
    // The null check lets shutdownDrivers run more than once without a double delete.
    if (!library) return;
    delete library;
    library = nullptr;
    logstream() << kind << " dynobject deallocated\n";
}

}  // namespace

// 16 gives RGB565 and 24 gives RGB888; every other count, including the default 32, gives
// RGBA8888.
int colorFormatCode(int colorBits) {
    switch (colorBits) {
    case 16: return vok::video::COLORFMT_RGB565;
    case 24: return vok::video::COLORFMT_RGB888;
    default: return vok::video::COLORFMT_RGBA8888;
    }
}

// 24 gives D24 and 32 gives D32; any other count, including the default 16, gives D16.
int depthFormatCode(int depthBits) {
    switch (depthBits) {
    case 24: return vok::video::DEPTHFMT_D24;
    case 32: return vok::video::DEPTHFMT_D32;
    default: return vok::video::DEPTHFMT_D16;
    }
}

// All pointers start null, so the destructor's shutdownDrivers is harmless even if initDrivers
// never ran.
App::App(const String& basePath_)
    : videoLibrary(nullptr),
      inputLibrary(nullptr),
      audioLibrary(nullptr),
      audioServer(nullptr),
      inputServer(nullptr),
      mouse(nullptr),
      keyboard(nullptr),
      gameInitialised(false),
      basePath(basePath_) {}

App::~App() { shutdownDrivers(); }

void App::scanPk3s() {
    logstream() << "Scanning for pk3s...\n";
    for (const std::string& file : listFilesWithExtension(basePath.STLstring(), ".pk3")) {
        logstream() << "Found " << file << "\n";
        // The bare name: relative to the working directory, in front of the search path.
        if (PHYSFS_isInit() && !PHYSFS_mount(file.c_str(), nullptr, 0)) {
            vok::base::log("App::scanPk3s()", vok::base::LOG_WARNING)
                << "could not add " << file << ": "
                << orEmpty(PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode())) << "\n";
        }
    }
}

void App::initDrivers() {
    // Releases the game and plug-ins of an earlier call before loading again.
    shutdownDrivers();

    String videoName(defaultVideodeviceName);
    // Leaves videoName unchanged when the cvar is absent.
    C_GetCvarString("r_videodevice", videoName);
    const auto video = loadPlugin<CreateVideodeviceInstanceFn>(
        videoLibrary, videoName, "createVideodeviceInstance", "videodeviceDescription", true);

    String inputName("dinput8drv");
    C_GetCvarString("i_inputdevice", inputName);
    const auto input = loadPlugin<CreateInputserverInstanceFn>(
        inputLibrary, inputName, "createInputserverInstance", "inputserverDescription", true);

    // Without the audio plug-in the game runs silently.
    const auto audio =
        loadPlugin<CreateAudioserverInstanceFn>(audioLibrary, "fmoddrv", "createAudioserverInstance", nullptr, false);
    if (audio.create) audioServer = audio.create();
    if (audioServer) audioServer->init(1000);

    // Both objects are created before either is checked. After a throw, the objects already made
    // are released when velto_main deletes app.
    videodevice = video.create();
    inputServer = input.create();
    if (!videodevice) throw StartupError("Could not create videodevice instance");
    if (!inputServer) throw StartupError("Could not create inputserver instance");

    // These defaults remain when a cvar is absent or not a number, because the readers leave the
    // value as it was; r_bpp "16" gives colorBits 16 and RGB565.
    int width = 640, height = 480, colorBits = 32, depthBits = 16, refresh = 60;
    bool fullscreen = false, vsync = false;
    C_GetCvarInt("r_displaywidth", width);
    C_GetCvarInt("r_displayheight", height);
    C_GetCvarInt("r_bpp", colorBits);
    C_GetCvarInt("r_depthbits", depthBits);
    C_GetCvarInt("r_freq", refresh);
    C_GetCvarBool("r_fullscreen", fullscreen);
    C_GetCvarBool("r_vsync", vsync);

    videodevice->init(width, height, "VELTO", fullscreen, 0, 0, colorFormatCode(colorBits),
                      depthFormatCode(depthBits), refresh, vsync);
    // The input needs the window handle, so the video device must be initialised first.
    inputServer->init(videodevice->windowHandle());
    videodevice->showCursor(false);

    if (!videodevice->isValid()) throw StartupError("Videodevice is invalid");
    if (!inputServer->isValid()) throw StartupError("Inputserver is invalid");

    keyboard = inputServer->inputdevice(0, 0);
    mouse = inputServer->inputdevice(1, 0);
    // Every frame reads both devices.
    if (!keyboard || !mouse) throw StartupError("Inputserver has no keyboard or mouse");
    keyboard->enable(true);
    mouse->enable(true);
    mouse->exclusive(true);

    vok::base::Streamable& out = logstream();
    // The description pointer exists because the plug-in was required; orEmpty covers a null text.
    out << "\nVideo setup: using " << video.file << " (" << orEmpty(video.description()) << ")\n";
    out << width << "x" << height << " @ " << refresh << " Hz\n";
    out << colorBits << " bit colorformat " << depthBits << " bit depthformat\n";
    out << (fullscreen ? "fullscreen" : "windowed") << ", vsync " << (vsync ? "on" : "off") << "\n";
    videodevice->caps().dumpToLog();
    out << "\nInput setup: using " << input.file << " (" << orEmpty(input.description()) << ")\n";
    out << inputServer->numInputdevices() << " input devices\n";
    out << "\n";

    inputServer->acquire();
    // Set before initGame, so a later shutdownDrivers runs shutdownGame.
    gameInitialised = true;
    initGame();
}

void App::initGame() {
    for (int stage = 0; stage < 2; ++stage)
        for (int parameter = 0; parameter < 3; ++parameter) videodevice->samplerStageParameter(stage, parameter, 2);

    camera = new vok::scene::Camera("camera");
    camera->viewport(0, 0, videodevice->displayWidth(), videodevice->displayHeight());
    // 1.5707964 radians is 90 degrees, the same as the fov cvar set at the end.
    camera->calculatePerspective(1.5707964f, 1.0f, 10000.0f);
    renderer = new vok::scene::DOT3Renderer(*videodevice);
    renderer->setMode(0);

    // The base folder is appended; a missing folder is no error.
    if (PHYSFS_isInit()) PHYSFS_mount("./varuredir", nullptr, 1);

    // Runs before the binding lines, which call K_KeyName and run bind commands.
    K_Init();
    // The space bar (scan code 0x39) jumps under the name the layout gives it ("LEER" on a
    // German one, "Space" on a US one).
    const std::string jumpLine = std::string("bind ") + K_KeyName(0x39) + " +jump";
    const std::string kDefaultBindings[] = {
        "bind \xF6 toggle_console", "bind w +forward", "bind s +back",         "bind d +moveright",
        "bind a +moveleft",         jumpLine,          "bind m menu",          "bind r testbox",
        "bind F3 wireframe",        "bind F4 texquality", "bind F5 mipmaps",   "bind F6 vertexstorage",
        "bind F8 viewfrustumculling", "bind F9 transparency",
    };
    for (const std::string& line : kDefaultBindings) C_ExecuteLine(line);

    C_InitConsole(videodevice, "console/background2.jpg", "../bin/bluehighway.ttf");
    G_Init(videodevice, audioServer);
    C_SetCvarBool("paused", false);
    // audioServer is null when the audio plug-in is absent.
    S_Init(audioServer);
    UI_Init();
    HUD_Init();

    // Written after user.cfg was read, so these three values replace whatever it held.
    C_SetCvarInt("sensitivity", 1);
    C_SetCvarInt("fov", 90);
    C_SetCvarBool("rfog", false);
}

void App::handleWindowEvents() {
    if (!videodevice) return;
    // 0 and 1 report deactivation and activation; other results need no action.
    switch (videodevice->handleWindowEvents()) {
    case 0:
        vok::base::log("App::mainloop()", vok::base::LOG_INFO) << "Window deactivated\n";
        videodevice->showCursor(true);
        if (inputServer) inputServer->unacquire();
        break;
    case 1:
        vok::base::log("App::mainloop()", vok::base::LOG_INFO) << "Window activated\n";
        videodevice->showCursor(false);
        if (inputServer) inputServer->acquire();
        break;
    default:
        break;
    }
}

void App::mainloop() {
    // Checked before the first frame because the do-while tests only after each frame.
    if (!videodevice || videodevice->quitRequested()) return;
    do {
        handleWindowEvents();
        if (inputServer) inputServer->update();
        if (!frame()) break;
    } while (!videodevice->quitRequested());
}

bool App::frame() {
    if (!videodevice || !keyboard || !mouse) return false;

    // A text that is not a number leaves the factor at 1.
    int s = 1;
    C_GetCvarInt("sensitivity", s);

    // Held Escape ends the loop before the mouse or keys are read.
    if (keyboard->isButtonDown(1)) return false;  // Escape

    // Zero counts as 1, while a negative factor stays and inverts the look.
    if (s == 0) s = 1;

    const int dx = mouse->axisDelta(0);
    const int dy = mouse->axisDelta(1);
    // Example: dy 10 at s 2 lowers the pitch by 2 hundredths of a radian; the clamp below keeps
    // pitch within ±1.35 radians.
    viewAngles.x -= static_cast<float>(dy * s) * 0.1f;
    viewAngles.y -= static_cast<float>(dx * s) * 0.1f;
    viewAngles.z = 0.0f;
    viewAngles.x = std::clamp(viewAngles.x, -135.0f, 135.0f);

    // Copied first: a key's command may run a wait, which updates the input and keeps what it
    // reads for the next frame.
    std::vector<vok::input::Inputevent> events;
    // The swap empties waitKeyEvents and puts the events of earlier waits ahead of this frame's
    // own.
    events.swap(waitKeyEvents);
    const int numEvents = keyboard->numEvents();
    for (int i = 0; i < numEvents; ++i) events.push_back(keyboard->event(i));
    for (const vok::input::Inputevent& ev : events) K_Event(ev.scancode, ev.pressed != 0);

    // C_ExecuteLine maps a leading '-' to '+' for the lookup, so "-jump" below runs the same
    // handler with C_Argv(0) "-jump". A held button therefore gives a press and a release in every
    // frame.
    if (mouse->isButtonDown(1)) C_ExecuteLine("+jump");
    if (mouse->isButtonDown(0)) C_ExecuteLine("+attack");

    // A suspended device still handles input and commands but draws nothing.
    if (!videodevice->isSuspended()) {
        videodevice->clear(vok::video::CLEAR_COLOR | vok::video::CLEAR_DEPTH,
                           vok::base::Float4(0.0f, 0.0f, 0.0f, 0.0f), 1.0f, 0);
        videodevice->beginScene();
        G_Frame(viewAngles.x, viewAngles.y, viewAngles.z);
        // The products are integers, then halved.
        UI_Frame(static_cast<float>(dx * s) * 0.5f, static_cast<float>(dy * s) * 0.5f, mouse->isButtonDown(0));
        videodevice->endScene();
        videodevice->present();
    }

    if (mouse->isButtonDown(1)) C_ExecuteLine("-jump");
    if (mouse->isButtonDown(0)) C_ExecuteLine("-attack");

    return !quitRequested;
}

void App::shutdownDrivers() {
    // shutdownGame runs only when initGame was reached.
    if (gameInitialised) shutdownGame();
    gameInitialised = false;

    logstream() << "\nShutting down....\n";
    if (inputServer) inputServer->unacquire();
    logstream() << "Enabling cursor\n";
    if (videodevice) videodevice->showCursor(true);

    if (inputServer) {
        delete inputServer;
        inputServer = nullptr;
        // Cleared with the server because the server supplied both devices.
        keyboard = nullptr;
        mouse = nullptr;
        logstream() << "Inputserver shut down\n";
    }
    if (videodevice) {
        delete videodevice;
        videodevice = nullptr;
        logstream() << "Videodevice shut down\n";
    }
    // The sound objects and the audio server run code of the audio library: release them while
    // it is still loaded.
    if (audioServer) {
        S_Shutdown();
        delete audioServer;
        audioServer = nullptr;
    }

    // Unloaded last, after every object whose code lives in these libraries has been deleted.
    unloadPlugin(inputLibrary, "Input");
    unloadPlugin(videoLibrary, "Video");
    unloadPlugin(audioLibrary, "Audio");
}

void shutdownGameSide() {
    // The game shuts down before the console; the camera and renderer are deleted after both.
    G_Shutdown();
    C_ShutdownConsole();
    delete camera;
    camera = nullptr;
    delete renderer;
    renderer = nullptr;
}

void App::shutdownGame() {
    UI_Shutdown();
    shutdownGameSide();
}

// True means the wait should stop: Escape was held, which also ends the main loop at the next
// frame, or the device asked to quit.
bool App::waitPoll(bool readInput) {
    handleWindowEvents();
    if (readInput && inputServer && keyboard) {
        inputServer->update();
        const int numEvents = keyboard->numEvents();
        // Appended in order for the next frame to replay.
        for (int i = 0; i < numEvents; ++i) waitKeyEvents.push_back(keyboard->event(i));
        if (keyboard->isButtonDown(1)) {  // Escape
            quitRequested = true;
            return true;
        }
    }
    // The main loop ends on the device's own request.
    return videodevice && videodevice->quitRequested();
}

void App::waitForClick() {
    if (!inputServer || !mouse) return;
    // The press that started the load may still hold the button: only a press made after the
    // button was up ends the wait.
    bool released = !mouse->isButtonDown(0);
    while (!waitPoll(true)) {
        const bool down = mouse->isButtonDown(0);
        if (down && released) return;
        // Example: a button held at the start keeps released false; once the button is seen up,
        // the next press returns.
        released = released || !down;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool waitPoll(bool readInput) { return app && app->waitPoll(readInput); }

void waitForClick() {
    if (app) app->waitForClick();
}

int velto_main(const char* defaultVideodevice) {
    // A null or empty name keeps the default "opengldrv".
    if (defaultVideodevice && *defaultVideodevice) defaultVideodeviceName = defaultVideodevice;

    const String basePath(vok::base::programFolder());

    vok::base::Localfile logFile;
    // Opened before anything is logged so the whole run goes to velto.log.
    logFile.open("velto.log", "wt");
    logstream(logFile);
    vok::base::startInstanceLogging();

    logstream() << "Working path is " << basePath << "\n";

    // readCFGFile clears the cvar table and reloads it; this must come before initDrivers reads
    // the r_ and i_ cvars.
    readCFGFile("user.cfg");
    // Without PhysicsFS every file is read from the working directory only.
    if (!PHYSFS_init(nullptr)) {
        vok::base::log("main()", vok::base::LOG_WARNING)
            << "PHYSFS_init failed: " << orEmpty(PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode())) << "\n";
    }

    try {
        // The nothrow form turns a failed allocation into a StartupError.
        app = new (std::nothrow) App(basePath);
        if (!app) throw StartupError("Could not create App object!");
        app->scanPk3s();
        app->scanPk3s();
        app->initDrivers();
        app->mainloop();
    } catch (const StartupError& e) {
        vok::base::log("main()", vok::base::LOG_ERROR) << e.what() << "\n";
    }

    // Its destructor runs shutdownDrivers, which also releases what a start-up that threw had
    // already created.
    delete app;
    app = nullptr;

    PHYSFS_deinit();
    vok::base::dumpInstanceLoggingStats();
    vok::base::endInstanceLogging();

    // Written after shutdown, so the file holds every cvar as the run left it, including those set
    // by initGame.
    writeCFGFile("user.cfg");

    // Detached before the file it writes to is closed.
    vok::base::resetLogstream();
    logFile.close();
    // Returns 0 even after a start-up error, which appears only in the log.
    return 0;
}
