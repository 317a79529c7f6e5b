// Entry points of the input plug-in.
#include <new>

#include "plugins/dinput8drv/SDLInputserver.h"

extern "C" {

__attribute__((visibility("default"))) vok::input::Inputserver* createInputserverInstance() {
    // With std::nothrow a failed allocation yields null instead of throwing, so no exception
    // crosses the C interface.
    return new (std::nothrow) SDLInputserver();
}

__attribute__((visibility("default"))) const char* inputserverDescription() {
    return "SDL2 keyboard and mouse input server";
}

}
