// The audio server on OpenAL Soft and libsndfile.
#pragma once

#include <memory>

#include "plugins/fmoddrv/ALAudioCore.h"
#include "vok/audio/Audioserver.h"

class ALAudioserver : public vok::audio::Audioserver {
public:
    // Null when no audio device can be opened.
    static ALAudioserver* create();
    ~ALAudioserver() override;

    bool init(int param) override;
    void update() override;
    vok::audio::Sound* createSound(vok::base::LocalStreamable& file, int reserved1, int reserved2,
                                   int flags) override;
    void listener(const float* position, const float* velocity) override;

private:
    ALAudioserver() = default;
    std::shared_ptr<ALAudioCore> core_;
};
