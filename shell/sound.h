// Sound commands, the sound cache and music.
#pragma once

#include <string>

namespace vok::audio { class Audioserver; class Sound; }

void S_Init(vok::audio::Audioserver* server);
vok::audio::Sound* S_LoadSound(const std::string& name, vok::audio::Audioserver* server, int flag);
void S_StartSound(const std::string& name);
void S_StopSound(const std::string& name);
void S_SetMusic(const std::string& name);
void S_UpdateListener();
