// The audio server: sounds from files, positioned channels, the listener. Plug-ins make it
// through "createAudioserverInstance".
//
// Ownership: the program deletes a Sound only to stop it. Channels belong to the server and
// stay valid (and harmless) until the server is destroyed, even after their sound ended or
// was deleted.
#pragma once

#include "vok/base/Streamable.h"

namespace vok::audio {

class Soundchannel {
public:
    virtual void position(float x, float y, float z) = 0;
    virtual void velocity(float x, float y, float z) = 0;
    virtual bool isPlaying() const = 0;
protected:
    virtual ~Soundchannel() = default;
};

class Sound {
public:
    // Stops every channel playing this sound.
    virtual ~Sound() = default;
    // position and velocity: three floats each, or null. listenerRelative true plays the sound
    // unpositioned (at the listener). Returns null when it cannot play.
    virtual Soundchannel* play(float volume, int reserved1, const float* position,
                               const float* velocity, int reserved2, bool listenerRelative) = 0;
};

class Audioserver {
public:
    virtual ~Audioserver() = default;
    virtual bool init(int param) = 0;
    virtual void update() = 0;
    // Decodes (or, for long files, streams) a WAV or MP3 file; null when it cannot be used.
    // The stream is read during the call only.
    virtual Sound* createSound(vok::base::LocalStreamable& file, int reserved1, int reserved2,
                               int flags) = 0;
    virtual void listener(const float* position, const float* velocity) = 0;
};

}  // namespace vok::audio

extern "C" {
typedef vok::audio::Audioserver* (*CreateAudioserverInstanceFn)();
}
