// The application object: start-up, plug-in loading, the main loop, one frame's input and
// drawing bracket, and shutdown. velto_main is the whole run.
#pragma once

#include <stdexcept>
#include <vector>

#include "shell/shell.h"
#include "vok/base/String.h"
#include "vok/input/Inputserver.h"
#include "vok/math/Vector3f.h"

namespace vok::base { class Dynobject; }
namespace vok::audio { class Audioserver; }

// A start-up failure; what() is the text logged under "main()".
class StartupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The game, the console, the camera and the renderer shut down in the shell's order (the
// game half of App::shutdownGame, which shuts the menus first); the tests' game side uses it too.
void shutdownGameSide();

class App {
public:
    explicit App(const vok::base::String& basePath);
    // Runs shutdownDrivers.
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Adds the .pk3 archives of the program's folder in front of the PhysicsFS search path.
    void scanPk3s();
    // Loads the plug-ins, opens the window and the input, then initGame. Throws StartupError.
    void initDrivers();
    // Starts the game side of every subsystem.
    void initGame();
    // Runs frames until the device asks to quit or a frame returns false.
    void mainloop();
    // The window's events: activation shows or hides the cursor and acquires or releases the
    // input; a close request stays in Videodevice::quitRequested. Run by the main loop and by
    // every poll of a wait.
    void handleWindowEvents();
    // One frame; false ends the main loop (Escape held, or "quit"). The keyboard events kept by
    // the waits since the last frame go to K_Event first, then the frame's own.
    bool frame();
    // Shuts the game side down and releases the plug-ins; safe to call at any stage.
    void shutdownDrivers();
    void shutdownGame();
    // waitPoll and waitForClick of shell/shell.h.
    bool waitPoll(bool readInput);
    void waitForClick();

    vok::base::Dynobject* videoLibrary;
    vok::base::Dynobject* inputLibrary;
    vok::base::Dynobject* audioLibrary;
    vok::audio::Audioserver* audioServer;
    vok::input::Inputserver* inputServer;
    vok::input::Inputdevice* mouse;
    vok::input::Inputdevice* keyboard;
    bool gameInitialised;
    vok::base::String basePath;
    // Keyboard events that waits took from the input since the last frame, in order.
    std::vector<vok::input::Inputevent> waitKeyEvents;
};

extern App* app;
// Mouse look in hundredths of a radian: x pitch, y yaw, z roll.
extern vok::math::Vector3f viewAngles;

// Display-mode codes of Videodevice::init for a colour or depth bit count.
int colorFormatCode(int colorBits);
int depthFormatCode(int depthBits);

// The whole run: logging, configuration, PhysicsFS, App, main loop, shutdown. defaultVideodevice
// is the default of "r_videodevice" (the plug-in's name without ".so"). Returns 0.
int velto_main(const char* defaultVideodevice);
