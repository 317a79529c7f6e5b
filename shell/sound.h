// Sound commands, the sound cache and music.
//
// Ownership: the cache owns every sound object; "s_stop" deletes one. A raw Sound* from
// S_LoadSound is valid only until then, so whoever keeps a sound across frames keeps a SoundRef,
// which reports null (and plays nothing) once its sound object was deleted.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <string>

#include "vok/math/Vector3f.h"

namespace vok::audio { class Audioserver; class Sound; class Soundchannel; }

// A cache entry: the sound object, or null when loading failed or the sound was stopped.
struct SoundSlot {
    vok::audio::Sound* sound = nullptr;
};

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

extern vok::audio::Audioserver* soundAudioserver;
extern std::map<std::string, std::shared_ptr<SoundSlot>> soundCache;
extern std::map<std::string, vok::audio::Sound*> playingSounds;
extern std::string currentMusicTrack;
extern std::list<std::string> musicQueue;
extern int soundLoopMode;

void S_Init(vok::audio::Audioserver* server);
vok::audio::Sound* S_LoadSound(const std::string& name, vok::audio::Audioserver* server, int flag);
// S_LoadSound, as a reference that stays safe after "s_stop".
SoundRef S_LoadSoundRef(const std::string& name, vok::audio::Audioserver* server, int flag);
void S_StartSound(const std::string& name);
void S_StopSound(const std::string& name);
void S_SetMusic(const std::string& name);
// Places the listener (the player) and lets the audio server update; nothing without a server.
void S_UpdateListenerAt(const vok::math::Vector3f& origin, const vok::math::Vector3f& velocity);
void S_UpdateListener();
// Deletes every sound object (all SoundRefs go null), forgets the music, the queue and the
// server. For a server that is about to go away.
void S_Shutdown();

void S_CmdPlay();
void S_CmdStop();
void S_CmdEnqueue();
void S_CmdLoopMode();
