// The shared state of one audio server: the OpenAL device and context, the pool of sources,
// every channel ever handed out, and the thread that keeps streamed sounds fed. Sounds hold
// it too, so a sound outliving its server stays harmless. All OpenAL work of the plug-in runs
// under one lock (see lock()), from the game thread and from the refill thread.
#pragma once

#include <AL/al.h>
#include <AL/alc.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "plugins/fmoddrv/SndDecoder.h"
#include "vok/audio/Audioserver.h"

class ALSound;
class ALSoundchannel;

// A streamed sound being played: its own decoder over the sound's bytes and a few buffers.
struct ALStream {
    static constexpr int kBuffers = 4;
    static constexpr std::size_t kChunkFrames = 16384;

    SndDecoder decoder;
    ALuint buffers[kBuffers] = {};
    ALenum format = AL_FORMAT_MONO16;
    bool eof = false;
    std::vector<short> chunk;

    ~ALStream();
    // Decodes the next chunk into buffer; false at the end of the data.
    bool fill(ALuint buffer);
};

class ALAudioCore {
public:
    static constexpr unsigned kMaxSources = 64;

    ALAudioCore();
    ~ALAudioCore();

    // Takes the plug-in's OpenAL lock and makes this core's context current.
    std::unique_lock<std::mutex> lock();

    // Opens the default device; false when there is none.
    bool openDevice();
    bool createContext();
    // Stops everything and releases the context and device; later calls do nothing.
    void close();
    bool ready() const { return context_ != nullptr; }

    vok::audio::Soundchannel* play(const ALSound& sound, float volume, const float* position,
                                   const float* velocity, bool relative);
    // A buffer of 16-bit PCM; 0 on failure.
    ALuint makeBuffer(const short* pcm, std::size_t frames, int channels, int sampleRate);
    // Stops and detaches every channel of the sound, then deletes its buffers.
    void releaseSound(const ALSound* sound, ALuint buffer1, ALuint buffer2);
    void listener(const float* position, const float* velocity);
    // Gives the sources of finished channels back to the pool and refills streams.
    void update();

    // Ends the refill thread (at server destruction and at program exit).
    void stopThread();

private:
    ALuint takeSource();
    void detach(ALSoundchannel& channel);
    void refillStreams();
    bool finished(ALSoundchannel& channel);
    void startThread();
    void threadMain();

    ALCdevice* device_ = nullptr;
    ALCcontext* context_ = nullptr;
    std::vector<std::unique_ptr<ALSoundchannel>> channels_;  // never shrinks
    std::vector<ALSoundchannel*> active_;                     // channels holding a source, oldest first
    std::vector<ALuint> freeSources_;
    unsigned sourceCount_ = 0;

    std::thread thread_;
    std::condition_variable wake_;
    bool stopThread_ = false;
};
