// The application object: start-up, plug-in loading, the main loop, one frame's input and
// drawing bracket, and shutdown. velto_main is the whole run.
#pragma once

#include <stdexcept>

#include "vok/base/String.h"
#include "vok/math/Vector3f.h"

namespace vok::base { class Dynobject; }
namespace vok::video { class Videodevice; }
namespace vok::input { class Inputserver; class Inputdevice; }
namespace vok::audio { class Audioserver; }
namespace vok::scene { class Camera; class DOT3Renderer; }

// A start-up failure; what() is the text logged under "main()".
class StartupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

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
    // input; a close request stays in Videodevice::quitRequested. Run by the main loop, by
    // waits that hold a frame (demo playback) and by the wait for a click.
    void handleWindowEvents();
    // One frame; false ends the main loop (Escape held, or "quit").
    bool frame();
    // Shuts the game side down and releases the plug-ins; safe to call at any stage.
    void shutdownDrivers();
    void shutdownGame();
    // Polls the window events and the input until the left mouse button is pressed (a button
    // held when the wait begins must be released first), Escape is held or the window is asked
    // to close; sleeps 5 ms between polls.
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
};

extern App* app;
extern vok::video::Videodevice* videodevice;
extern vok::scene::Camera* camera;
extern vok::scene::DOT3Renderer* renderer;
// Mouse look in hundredths of a radian: x pitch, y yaw, z roll.
extern vok::math::Vector3f viewAngles;
// Set by the "quit" command; the frame in which it is set is the last one.
extern bool quitRequested;

// Display-mode codes of Videodevice::init for a colour or depth bit count.
int colorFormatCode(int colorBits);
int depthFormatCode(int depthBits);

// The whole run: logging, configuration, PhysicsFS, App, main loop, shutdown. defaultVideodevice
// is the default of "r_videodevice" (the plug-in's name without ".so"). Returns 0.
int velto_main(const char* defaultVideodevice);
