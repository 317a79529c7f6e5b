/*
 * Loads sounds into a cache keyed by file name, and plays, stops and queues them for the console's
 * s_ commands. Each cache entry is a shared slot; a SoundRef holds it weakly, so a sound that has
 * been stopped or shut down reads as null. S_Init must set the audio server before S_StartSound
 * does anything. S_Shutdown deletes every cached sound and resets all the state.
 */
#include "shell/sound_internal.h"

#include "shell/cmd.h"
#include "vok/audio/Audioserver.h"
#include "vok/base/Localfile.h"
#include "vok/base/Log.h"

vok::audio::Audioserver* soundAudioserver = nullptr;
std::map<std::string, std::shared_ptr<SoundSlot>> soundCache;
std::map<std::string, vok::audio::Sound*> playingSounds;
std::string currentMusicTrack;
std::list<std::string> musicQueue;
int soundLoopMode = 0;

namespace {

// The cache entry of a name, loading the file on the first request.
const std::shared_ptr<SoundSlot>& loadSlot(const std::string& name, vok::audio::Audioserver* server,
                                           int flag) {
    // Returned when there is no server, because the function returns a reference and so needs an
    // object that outlives the call.
    static const std::shared_ptr<SoundSlot> none;
    auto it = soundCache.find(name);
    if (it != soundCache.end()) return it->second;
    if (!server) return none;

    auto slot = std::make_shared<SoundSlot>();
    vok::base::Localfile file(name, "rb");
    // A file that cannot be opened still gets a cached slot, so later requests return that slot
    // without trying the file again.
    if (file.streamIsOk()) slot->sound = server->createSound(file, 0, 0, flag);
    return soundCache.emplace(name, std::move(slot)).first->second;
}

}  // namespace

vok::audio::Sound* SoundRef::get() const {
    // The lock fails once the cache has dropped the slot, which gives null.
    auto slot = slot_.lock();
    return slot ? slot->sound : nullptr;
}

vok::audio::Soundchannel* SoundRef::play(float volume, const float* position, const float* velocity,
                                         bool listenerRelative) const {
    vok::audio::Sound* sound = get();
    return sound ? sound->play(volume, 0, position, velocity, 0, listenerRelative) : nullptr;
}

void S_Init(vok::audio::Audioserver* server) {
    soundAudioserver = server;
    C_AddCommand("s_play", S_CmdPlay);
    C_AddCommand("s_stop", S_CmdStop);
    C_AddCommand("s_enqueue", S_CmdEnqueue);
    C_AddCommand("s_loopmode", S_CmdLoopMode);
}

vok::audio::Sound* S_LoadSound(const std::string& name, vok::audio::Audioserver* server, int flag) {
    const auto& slot = loadSlot(name, server, flag);
    return slot ? slot->sound : nullptr;
}

SoundRef S_LoadSoundRef(const std::string& name, vok::audio::Audioserver* server, int flag) {
    return SoundRef(loadSlot(name, server, flag));
}

void S_StartSound(const std::string& name) {
    if (!soundAudioserver) return;
    vok::audio::Sound* sound = S_LoadSound(name, soundAudioserver, 0);
    if (!sound) return;
    // Played at volume 0.2, relative to the listener and with no position.
    sound->play(0.2f, 0, nullptr, nullptr, 0, true);
    // Only the last Sound per name is kept; playing the same name again stores the same cached
    // object.
    playingSounds[name] = sound;
}

void S_StopSound(const std::string& name) {
    auto it = playingSounds.find(name);
    if (it == playingSounds.end()) return;
    vok::audio::Sound* sound = it->second;
    playingSounds.erase(it);
    // The cache entry is the same object; clearing it turns every SoundRef to it null.
    auto cached = soundCache.find(name);
    if (cached != soundCache.end()) {
        if (cached->second->sound == sound) cached->second->sound = nullptr;
        soundCache.erase(cached);
    }
    delete sound;
}

void S_SetMusic(const std::string& name) {
    // Stops and unloads the old track first. An empty name only stops.
    if (!currentMusicTrack.empty()) S_StopSound(currentMusicTrack);
    currentMusicTrack = name;
    if (!name.empty()) S_StartSound(name);
}

void S_UpdateListenerAt(const vok::math::Vector3f& origin, const vok::math::Vector3f& velocity) {
    if (!soundAudioserver) return;
    soundAudioserver->listener(origin.data(), velocity.data());
    soundAudioserver->update();
}

void S_Shutdown() {
    for (auto& [name, slot] : soundCache) {
        delete slot->sound;
        slot->sound = nullptr;
    }
    soundCache.clear();
    playingSounds.clear();
    currentMusicTrack.clear();
    musicQueue.clear();
    soundLoopMode = 0;
    soundAudioserver = nullptr;
}

void S_CmdPlay() {
    if (C_Argc() < 2) {
        vok::base::logstream() << "Usage: s_play track/sound\n";
        return;
    }
    S_StartSound(C_Argv(1).STLstring());
}

void S_CmdStop() {
    if (C_Argc() < 2) {
        vok::base::logstream() << "Usage: s_stop track/sound\n";
        return;
    }
    S_StopSound(C_Argv(1).STLstring());
}

void S_CmdEnqueue() {
    if (C_Argc() < 2) {
        vok::base::logstream() << "Usage: s_enqueue track\n";
        return;
    }
    musicQueue.push_back(C_Argv(1).STLstring());
}

void S_CmdLoopMode() {
    if (C_Argc() < 2) {
        vok::base::logstream() << "Usage: s_loopmode none|track|all\n";
        return;
    }
    const std::string word = C_Argv(1).STLstring();
    // Any word other than none or track sets mode 2, as all does.
    soundLoopMode = word == "none" ? 0 : word == "track" ? 1 : 2;
}
