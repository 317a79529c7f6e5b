// One playing of a sound. Owned by the server's core; after its sound ended or was deleted it
// holds no source and ignores calls.
#pragma once

#include <AL/al.h>

#include <memory>

#include "plugins/fmoddrv/ALAudioCore.h"
#include "vok/audio/Audioserver.h"

class ALSoundchannel : public vok::audio::Soundchannel {
public:
    explicit ALSoundchannel(ALAudioCore& core) : core_(core) {}
    ~ALSoundchannel() override = default;

    void position(float x, float y, float z) override;
    void velocity(float x, float y, float z) override;
    bool isPlaying() const override;

    // Under the core's lock.
    ALuint source = 0;
    const ALSound* sound = nullptr;
    std::unique_ptr<ALStream> stream;
    bool relative = true;

private:
    ALAudioCore& core_;
};
