// Sound commands, the sound cache and music.
//
// Ownership: the cache owns every sound object; "s_stop" deletes one. A raw Sound* from
// S_LoadSound is valid only until then, so whoever keeps a sound across frames keeps a SoundRef,
// which reports null (and plays nothing) once its sound object was deleted.
#pragma once

#include <memory>
#include <string>

#include "vok/math/Vector3f.h"

namespace vok::audio { class Audioserver; class Sound; class Soundchannel; }

struct SoundSlot;

// A weak reference to a cached sound object.
class SoundRef {
public:
    SoundRef() = default;
    explicit SoundRef(std::weak_ptr<SoundSlot> slot) : slot_(std::move(slot)) {}

    // The sound object; null when there is none or it was deleted.
    vok::audio::Sound* get() const;
    explicit operator bool() const { return get() != nullptr; }
    // Sound::play on the object; null (and nothing played) when it is gone.
    vok::audio::Soundchannel* play(float volume, const float* position, const float* velocity,
                                   bool listenerRelative) const;

private:
    std::weak_ptr<SoundSlot> slot_;
};

void S_Init(vok::audio::Audioserver* server);
vok::audio::Sound* S_LoadSound(const std::string& name, vok::audio::Audioserver* server, int flag);
// S_LoadSound, as a reference that stays safe after "s_stop".
SoundRef S_LoadSoundRef(const std::string& name, vok::audio::Audioserver* server, int flag);
void S_StartSound(const std::string& name);
void S_StopSound(const std::string& name);
void S_SetMusic(const std::string& name);
// Places the listener (the player) and lets the audio server update; nothing without a server.
void S_UpdateListenerAt(const vok::math::Vector3f& origin, const vok::math::Vector3f& velocity);
// S_UpdateListenerAt at the player; defined in game/g_frame.cpp, where the player is.
void S_UpdateListener();
// Deletes every sound object (all SoundRefs go null), forgets the music, the queue and the
// server. For a server that is about to go away.
void S_Shutdown();
