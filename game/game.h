// The game world as the shell sees it: start-up, the frame, and what shutdown frees.
#pragma once

#include <string>

namespace vok::audio { class Audioserver; }
namespace vok::scene { class Q3BSP; }
namespace vok::video { class Videodevice; }
class Entity;

// Class keys, game commands, the entity table and the loading screens' 2D cache, after the
// console exists; again only after G_Shutdown. audioServer may be null.
void G_Init(vok::video::Videodevice* device, vok::audio::Audioserver* audioServer);
// One drawn frame: the tick (map loaded, not paused), the sky and the map from the player's
// eye, then the console. Angles in hundredths of a radian.
void G_Frame(float pitch, float yaw, float roll);
// Frees what G_Init and the map loads made, in this order: the physics world, the entities, the
// map, the cached entity meshes, the loading screens' 2D cache and the sky. Before the video
// device goes; G_Init may run again after it.
void G_Shutdown();
// Deletes every entity (shutdown, unload, restart).
void G_FreeEntities();
// The player's text of a key; "" without a player (the HUD's ammunition).
std::string G_PlayerKey(const char* key);

// The loaded map (valid when set and isValid()), its name, and its player.
extern vok::scene::Q3BSP* worldBsp;
extern std::string currentMapName;
extern Entity* playerEntity;
