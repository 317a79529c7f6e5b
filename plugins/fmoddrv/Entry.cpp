// Entry points of the audio plug-in.
#include "plugins/fmoddrv/ALAudioserver.h"

extern "C" {

// Exported unmangled and visible from the shared library. It returns null when no audio device
// opens, and init must still create the context.
__attribute__((visibility("default"))) vok::audio::Audioserver* createAudioserverInstance() {
    return ALAudioserver::create();
}

__attribute__((visibility("default"))) const char* audioserverDescription() {
    return "OpenAL Soft audio server (libsndfile WAV and MP3)";
}

}
