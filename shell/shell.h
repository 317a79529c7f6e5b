// The shell as the game sees it: the view camera and renderer, the video device, the quit flag
// and the one wait that holds a frame. The game includes this, never shell/app.h; the shell in
// turn sees only game/game.h and ui/ui.h (scripts/test checks both).
#pragma once

namespace vok::video { class Videodevice; }
namespace vok::scene { class Camera; class DOT3Renderer; }

// The video device; set while the window is open, null before and after.
extern vok::video::Videodevice* videodevice;
// The view camera named "camera" and the renderer on the video device.
extern vok::scene::Camera* camera;
extern vok::scene::DOT3Renderer* renderer;
// Set by the "quit" command (and by Escape during a wait); the frame in which it is set is the
// last one.
extern bool quitRequested;

// One poll of a wait that holds the frame (the demo's pace, "Click to continue..."): handles
// the window's events (focus shows or hides the cursor and acquires or releases the input)
// and, when readInput, updates the input. The keyboard events of that update are kept and
// reach K_Event in order at the next frame, before the frame's own, so no key press or release
// made during a wait is lost; mouse motion read here is dropped. True when the wait is to end:
// the window is asked to close, or Escape is held, which sets quitRequested. False without an
// application object.
bool waitPoll(bool readInput);
// Polls every 5 ms until the left mouse button is pressed (a button held when the wait begins
// must be released first) or waitPoll ends the wait. Draws nothing: the picture presented last
// stays on screen. Returns at once without an application object.
void waitForClick();
