// A decoded sound: short sounds live in one buffer (plus a mono mix-down of stereo ones for
// positioned playing); long ones keep their file bytes and are decoded while they play.
#pragma once

#include <AL/al.h>

#include <memory>

#include "plugins/fmoddrv/ALAudioCore.h"
#include "plugins/fmoddrv/SndDecoder.h"
#include "vok/audio/Audioserver.h"

class ALSound : public vok::audio::Sound {
public:
    // Sounds shorter than this many seconds are decoded whole.
    static constexpr int kShortSeconds = 10;

    // Null when the bytes cannot be decoded.
    static ALSound* create(std::shared_ptr<ALAudioCore> core, SoundBytes bytes);
    ~ALSound() override;

    vok::audio::Soundchannel* play(float volume, int reserved1, const float* position,
                                   const float* velocity, int reserved2,
                                   bool listenerRelative) override;

    bool streamed() const { return streamed_; }
    const SoundBytes& bytes() const { return bytes_; }
    // The buffer for unpositioned and for positioned playing.
    ALuint buffer(bool positioned) const { return positioned && monoBuffer_ ? monoBuffer_ : buffer_; }

private:
    explicit ALSound(std::shared_ptr<ALAudioCore> core) : core_(std::move(core)) {}

    std::shared_ptr<ALAudioCore> core_;
    SoundBytes bytes_;
    bool streamed_ = false;
    ALuint buffer_ = 0;
    ALuint monoBuffer_ = 0;
};
