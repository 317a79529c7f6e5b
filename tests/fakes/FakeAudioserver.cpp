/*
 * Fake sounds and a fake audio server that play nothing and record every request. Each FakeSound
 * adds itself to its server's live list when built, and when destroyed removes itself and bumps
 * the deleted count. play() counts the call, keeps the volume and relative flag, and hands back a
 * channel that the server owns. createSound() reads the whole file and refuses content that starts
 * with "BAD".
 */
#include "FakeAudioserver.h"

#include <algorithm>

FakeSound::FakeSound(FakeAudioserver& s, std::string c) : server(s), content(std::move(c)) {
    server.live.push_back(this);
}

FakeSound::~FakeSound() {
    auto& live = server.live;
    // Erase-remove drops every entry equal to this; the constructor added exactly one.
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    ++server.deleted;
}

vok::audio::Soundchannel* FakeSound::play(float volume, int, const float* position, const float* velocity,
                                         int, bool listenerRelative) {
    ++plays;
    lastVolume = volume;
    lastRelative = listenerRelative;
    auto ch = std::make_unique<FakeSoundchannel>();
    if (position) ch->position(position[0], position[1], position[2]);
    if (velocity) ch->velocity(velocity[0], velocity[1], velocity[2]);
    server.channels.push_back(std::move(ch));
    // The raw pointer stays valid while the server holds the channel, even if the vector
    // reallocates, because only the unique_ptr moves and the channel object does not.
    return server.channels.back().get();
}

vok::audio::Sound* FakeAudioserver::createSound(vok::base::LocalStreamable& file, int, int, int) {
    ++creates;
    std::vector<unsigned char> bytes = file.readAll();
    std::string content(bytes.begin(), bytes.end());
    // compare only matches when the first three bytes are "BAD"; "BA" or an empty file compares
    // unequal and still becomes a sound.
    if (content.compare(0, 3, "BAD") == 0) return nullptr;
    return new FakeSound(*this, std::move(content));
}

void FakeAudioserver::listener(const float* position, const float* velocity) {
    for (int i = 0; i < 3; ++i) {
        listenerPos[i] = position ? position[i] : 0;
        listenerVel[i] = velocity ? velocity[i] : 0;
    }
}
