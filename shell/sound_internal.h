// State of the sound module, shared by sound.cpp and its tests. Not for other modules.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <string>

#include "shell/sound.h"

// A cache entry: the sound object, or null when loading failed or the sound was stopped.
struct SoundSlot {
    vok::audio::Sound* sound = nullptr;
};

extern vok::audio::Audioserver* soundAudioserver;
extern std::map<std::string, std::shared_ptr<SoundSlot>> soundCache;
extern std::map<std::string, vok::audio::Sound*> playingSounds;
extern std::string currentMusicTrack;
extern std::list<std::string> musicQueue;
extern int soundLoopMode;

void S_CmdPlay();
void S_CmdStop();
void S_CmdEnqueue();
void S_CmdLoopMode();
