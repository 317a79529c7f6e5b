/*
 * Plays sounds through OpenAL with one device and context per core, a pool of at most kMaxSources
 * sources, and a background thread that keeps streamed sounds fed. play takes a source and binds
 * either a whole buffer or a stream's ring of buffers filled from its decoder, then records the
 * channel in active_. update and the refill thread requeue drained stream buffers, and update also
 * detaches finished channels, which returns their sources to freeSources_. Every OpenAL call runs
 * under one mutex shared by all cores, taken through lock(), which also makes this core's context
 * current. openDevice must succeed before createContext, and close stops the thread before it
 * tears down the sources, the context and the device.
 */
#include "plugins/fmoddrv/ALAudioCore.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "plugins/fmoddrv/ALSound.h"
#include "plugins/fmoddrv/ALSoundchannel.h"

namespace {

// Distances are in map units (about an inch): sounds keep full volume up to the reference
// distance, and the speed of sound is scaled alike so that Doppler shifts stay natural.
constexpr float kReferenceDistance = 128.0f;
// With the inverse clamped model and the default rolloff of 1, a sound at this distance or beyond
// plays at 128 / 8192 = 1/64 of its gain.
constexpr float kMaxDistance = 8192.0f;
constexpr float kSpeedOfSound = 13500.0f;
constexpr auto kRefillPeriod = std::chrono::milliseconds(20);

// The current OpenAL context is process-wide, so every core serializes its calls on this single
// mutex.
std::mutex& alMutex() {
    static std::mutex m;
    return m;
}

// Cores with a running refill thread; their threads are ended when the program exits, before
// OpenAL itself shuts down. The plug-in is never unloaded (linked with -z nodelete), so a
// thread never outlives its code.
struct Registry {
    std::mutex mutex;
    std::vector<ALAudioCore*> cores;
};

Registry& registry() {
    static Registry* r = new Registry;  // never destroyed: cores may unregister during exit
    return *r;
}

// Runs during static destruction and joins the refill thread of each registered core. The list is
// copied so that the registry lock is released before any join.
struct ExitGuard {
    ~ExitGuard() {
        std::vector<ALAudioCore*> cores;
        {
            std::lock_guard<std::mutex> l(registry().mutex);
            cores = registry().cores;
        }
        for (ALAudioCore* c : cores) c->stopThread();
    }
} exitGuard;

// Null and non-finite vectors are caught here before they reach OpenAL, and callers then use zero
// or keep the old value.
bool finite3(const float* v) {
    return v && std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

}  // namespace

ALStream::~ALStream() {
    alDeleteBuffers(kBuffers, buffers);
}

// Decodes up to kChunkFrames frames and uploads them. A stereo chunk of 1000 frames is 1000 x 2 x
// 2 = 4000 bytes. It returns false at end of data, and eof then makes later calls stop at once.
bool ALStream::fill(ALuint buffer) {
    if (eof) return false;
    const int ch = decoder.channels();
    chunk.resize(kChunkFrames * static_cast<std::size_t>(ch));
    const std::size_t frames = decoder.read(chunk.data(), kChunkFrames);
    if (frames == 0) {
        eof = true;
        return false;
    }
    alBufferData(buffer, format, chunk.data(),
                 static_cast<ALsizei>(frames * static_cast<std::size_t>(ch) * sizeof(short)),
                 decoder.sampleRate());
    return alGetError() == AL_NO_ERROR;
}

ALAudioCore::ALAudioCore() = default;

// The core leaves the registry after close has joined its thread, so ExitGuard never reaches a
// destroyed core.
ALAudioCore::~ALAudioCore() {
    close();
    std::lock_guard<std::mutex> l(registry().mutex);
    auto& cores = registry().cores;
    cores.erase(std::remove(cores.begin(), cores.end(), this), cores.end());
}

std::unique_lock<std::mutex> ALAudioCore::lock() {
    std::unique_lock<std::mutex> l(alMutex());
    // The context is switched only when needed, because another core may have made its own context
    // current.
    if (context_ && alcGetCurrentContext() != context_) alcMakeContextCurrent(context_);
    return l;
}

bool ALAudioCore::openDevice() {
    auto l = lock();
    if (!device_) device_ = alcOpenDevice(nullptr);
    return device_ != nullptr;
}

bool ALAudioCore::createContext() {
    auto l = lock();
    if (context_) return true;
    if (!device_) return false;
    context_ = alcCreateContext(device_, nullptr);
    // On failure the half-made context is destroyed, so context_ stays null and later calls see no
    // context.
    if (!context_ || alcMakeContextCurrent(context_) != ALC_TRUE) {
        if (context_) alcDestroyContext(context_);
        context_ = nullptr;
        return false;
    }
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    alSpeedOfSound(kSpeedOfSound);
    // This clears any error the setup calls raised, so later checks see only their own.
    alGetError();
    return true;
}

void ALAudioCore::close() {
    // This has to come before lock(): stopThread takes alMutex itself, and taking that mutex twice
    // would deadlock.
    stopThread();
    auto l = lock();
    if (context_) {
        while (!active_.empty()) detach(*active_.back());
        if (!freeSources_.empty())
            alDeleteSources(static_cast<ALsizei>(freeSources_.size()), freeSources_.data());
        freeSources_.clear();
        sourceCount_ = 0;
        // The context is made not current first, because OpenAL does not destroy a context that is
        // current.
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context_);
        context_ = nullptr;
    }
    if (device_) {
        alcCloseDevice(device_);
        device_ = nullptr;
    }
}

// Returns 0 when there is no context, when frames is zero, or on any OpenAL error. Any channel
// count other than 2 is uploaded as mono.
ALuint ALAudioCore::makeBuffer(const short* pcm, std::size_t frames, int channels, int sampleRate) {
    auto l = lock();
    if (!context_ || frames == 0) return 0;
    alGetError();
    ALuint b = 0;
    alGenBuffers(1, &b);
    if (alGetError() != AL_NO_ERROR) return 0;
    alBufferData(b, channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, pcm,
                 static_cast<ALsizei>(frames * static_cast<std::size_t>(channels) * sizeof(short)),
                 sampleRate);
    if (alGetError() != AL_NO_ERROR) {
        alDeleteBuffers(1, &b);
        return 0;
    }
    return b;
}

// Tries three things in order: grow the pool up to kMaxSources, then reclaim finished channels,
// then take the source of the oldest non-streamed channel. active_ is kept in play order, so the
// first match is the oldest. It returns 0 when every busy source plays a stream.
ALuint ALAudioCore::takeSource() {
    if (freeSources_.empty() && sourceCount_ < kMaxSources) {
        alGetError();
        ALuint s = 0;
        alGenSources(1, &s);
        if (alGetError() == AL_NO_ERROR) {
            ++sourceCount_;
            freeSources_.push_back(s);
        }
    }
    if (freeSources_.empty()) {
        for (std::size_t i = 0; i < active_.size();)
            if (finished(*active_[i])) detach(*active_[i]);
            else ++i;
    }
    if (freeSources_.empty()) {
        // Every source is busy: the oldest short sound gives its source up.
        for (ALSoundchannel* c : active_)
            if (!c->stream) {
                detach(*c);
                break;
            }
    }
    if (freeSources_.empty()) return 0;
    const ALuint s = freeSources_.back();
    freeSources_.pop_back();
    return s;
}

// Unbinding the buffer also unqueues a stream's buffers, so resetting the stream afterwards
// deletes buffers that no source holds.
void ALAudioCore::detach(ALSoundchannel& channel) {
    if (channel.source) {
        alSourceStop(channel.source);
        alSourcei(channel.source, AL_BUFFER, 0);
        freeSources_.push_back(channel.source);
    }
    channel.stream.reset();
    channel.source = 0;
    channel.sound = nullptr;
    active_.erase(std::remove(active_.begin(), active_.end(), &channel), active_.end());
}

// A stream that stopped because it ran dry but is not at eof is not finished; refillStreams
// restarts it.
bool ALAudioCore::finished(ALSoundchannel& channel) {
    ALint state = AL_STOPPED;
    alGetSourcei(channel.source, AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING || state == AL_PAUSED) return false;
    if (!channel.stream) return true;
    ALint queued = 0;
    alGetSourcei(channel.source, AL_BUFFERS_QUEUED, &queued);
    ALint processed = 0;
    alGetSourcei(channel.source, AL_BUFFERS_PROCESSED, &processed);
    return channel.stream->eof && queued == processed;
}

vok::audio::Soundchannel* ALAudioCore::play(const ALSound& sound, float volume,
                                            const float* position, const float* velocity,
                                            bool relative) {
    auto l = lock();
    if (!context_) return nullptr;
    const ALuint src = takeSource();
    if (!src) return nullptr;
    alGetError();
    auto channel = std::make_unique<ALSoundchannel>(*this);
    channel->relative = relative;
    // A NaN, infinite or negative volume becomes silence.
    alSourcef(src, AL_GAIN, std::isfinite(volume) && volume > 0 ? volume : 0.0f);
    alSourcef(src, AL_PITCH, 1.0f);
    alSourcei(src, AL_LOOPING, AL_FALSE);
    alSourcef(src, AL_REFERENCE_DISTANCE, kReferenceDistance);
    alSourcef(src, AL_MAX_DISTANCE, kMaxDistance);
    alSourcei(src, AL_SOURCE_RELATIVE, relative ? AL_TRUE : AL_FALSE);
    const float zero[3] = {0, 0, 0};
    // A relative sound is always placed at the listener with no velocity.
    const float* p = !relative && finite3(position) ? position : zero;
    const float* v = !relative && finite3(velocity) ? velocity : zero;
    alSource3f(src, AL_POSITION, p[0], p[1], p[2]);
    alSource3f(src, AL_VELOCITY, v[0], v[1], v[2]);

    bool ok = true;
    if (!sound.streamed()) {
        alSourcei(src, AL_BUFFER, static_cast<ALint>(sound.buffer(!relative)));
    } else {
        auto stream = std::make_unique<ALStream>();
        alGenBuffers(ALStream::kBuffers, stream->buffers);
        ok = alGetError() == AL_NO_ERROR && stream->decoder.open(sound.bytes());
        if (ok) {
            stream->format = stream->decoder.channels() == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
            int queued = 0;
            for (ALuint b : stream->buffers) {
                // A stream shorter than kBuffers chunks queues fewer buffers, and one that decodes
                // nothing counts as a failure.
                if (!stream->fill(b)) break;
                alSourceQueueBuffers(src, 1, &b);
                ++queued;
            }
            ok = queued > 0;
        }
        channel->stream = std::move(stream);
    }
    if (ok) alSourcePlay(src);
    // This also catches errors from alSourcePlay. The source returns to the pool before the stream
    // and its buffers are freed.
    if (!ok || alGetError() != AL_NO_ERROR) {
        alSourceStop(src);
        alSourcei(src, AL_BUFFER, 0);
        channel->stream.reset();
        freeSources_.push_back(src);
        return nullptr;
    }
    channel->source = src;
    channel->sound = &sound;
    ALSoundchannel* result = channel.get();
    active_.push_back(result);
    channels_.push_back(std::move(channel));
    // Only streamed sounds need the refill thread.
    if (sound.streamed()) startThread();
    return result;
}

void ALAudioCore::releaseSound(const ALSound* sound, ALuint buffer1, ALuint buffer2) {
    auto l = lock();
    if (!context_) return;  // closed: the device took its buffers with it
    // Every channel playing this sound is detached first, so no source still holds the buffers
    // deleted below.
    for (std::size_t i = 0; i < active_.size();)
        if (active_[i]->sound == sound) detach(*active_[i]);
        else ++i;
    if (buffer1) alDeleteBuffers(1, &buffer1);
    if (buffer2) alDeleteBuffers(1, &buffer2);
}

void ALAudioCore::listener(const float* position, const float* velocity) {
    auto l = lock();
    if (!context_) return;
    if (finite3(position)) alListener3f(AL_POSITION, position[0], position[1], position[2]);
    if (finite3(velocity)) alListener3f(AL_VELOCITY, velocity[0], velocity[1], velocity[2]);
}

void ALAudioCore::update() {
    auto l = lock();
    if (!context_) return;
    // Refilling comes before the finished check, so a stream that ran dry but has more data plays
    // on instead of being detached.
    refillStreams();
    for (std::size_t i = 0; i < active_.size();)
        if (finished(*active_[i])) detach(*active_[i]);
        else ++i;
}

// The caller must hold alMutex.
void ALAudioCore::refillStreams() {
    for (ALSoundchannel* c : active_) {
        if (!c->stream) continue;
        ALStream& s = *c->stream;
        ALint processed = 0;
        alGetSourcei(c->source, AL_BUFFERS_PROCESSED, &processed);
        for (; processed > 0; --processed) {
            ALuint b = 0;
            alSourceUnqueueBuffers(c->source, 1, &b);
            // A buffer that gets no new data stays unqueued, so at end of data queued falls to
            // processed and finished reports true.
            if (b && s.fill(b)) alSourceQueueBuffers(c->source, 1, &b);
        }
        ALint state = AL_STOPPED, queued = 0;
        alGetSourcei(c->source, AL_SOURCE_STATE, &state);
        alGetSourcei(c->source, AL_BUFFERS_QUEUED, &queued);
        if (state == AL_STOPPED && queued > 0) alSourcePlay(c->source);  // ran dry: go on
    }
    // Errors raised here are cleared so they do not leak into the next caller's check.
    alGetError();
}

void ALAudioCore::startThread() {
    // Once stopThread_ is set, no new thread is started.
    if (thread_.joinable() || stopThread_) return;
    thread_ = std::thread(&ALAudioCore::threadMain, this);
    std::lock_guard<std::mutex> r(registry().mutex);
    registry().cores.push_back(this);
}

void ALAudioCore::stopThread() {
    {
        std::lock_guard<std::mutex> l(alMutex());
        // The flag is set under the mutex the thread waits with, so the wake-up cannot be missed.
        // The join is skipped when the thread stops itself.
        stopThread_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void ALAudioCore::threadMain() {
    std::unique_lock<std::mutex> l(alMutex());
    while (!stopThread_) {
        // The wait releases alMutex, so other calls run between refills. The thread wakes after
        // kRefillPeriod or when stopThread notifies it.
        wake_.wait_for(l, kRefillPeriod);
        if (stopThread_ || !context_) break;
        if (alcGetCurrentContext() != context_) alcMakeContextCurrent(context_);
        refillStreams();
    }
}
