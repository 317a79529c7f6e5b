// An audio server that plays nothing and records what it was asked to do.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vok/audio/Audioserver.h"

class FakeAudioserver;

class FakeSoundchannel : public vok::audio::Soundchannel {
public:
    float pos[3] = {0, 0, 0}, vel[3] = {0, 0, 0};
    bool playing = true;
    void position(float x, float y, float z) override { pos[0] = x; pos[1] = y; pos[2] = z; }
    void velocity(float x, float y, float z) override { vel[0] = x; vel[1] = y; vel[2] = z; }
    bool isPlaying() const override { return playing; }
    ~FakeSoundchannel() override = default;
};

class FakeSound : public vok::audio::Sound {
public:
    FakeSound(FakeAudioserver& server, std::string content);
    ~FakeSound() override;
    vok::audio::Soundchannel* play(float volume, int r1, const float* position, const float* velocity,
                                   int r2, bool listenerRelative) override;

    FakeAudioserver& server;
    std::string content;  // the file's bytes
    int plays = 0;
    float lastVolume = 0;
    bool lastRelative = false;
};

class FakeAudioserver : public vok::audio::Audioserver {
public:
    int initParam = -1, updates = 0, creates = 0;
    float listenerPos[3] = {0, 0, 0}, listenerVel[3] = {0, 0, 0};
    std::vector<FakeSound*> live;      // sounds not yet deleted
    int deleted = 0;
    std::vector<std::unique_ptr<FakeSoundchannel>> channels;  // owned by the server

    bool init(int param) override { initParam = param; return true; }
    void update() override { ++updates; }
    // A file whose first bytes are "BAD" cannot be used (null); anything else becomes a sound.
    vok::audio::Sound* createSound(vok::base::LocalStreamable& file, int r1, int r2, int flags) override;
    void listener(const float* position, const float* velocity) override;
};
