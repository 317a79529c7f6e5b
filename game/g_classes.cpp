// The class keys that G_Init registers: one row per entity class.
#include "game/g_local.h"

// Two keys, phys_model and func_static, share createPhysModel, and target_position builds a plain
// Entity through createEntity.
const EntityClassRow entityClassRows[] = {
    {"Player", createPlayer},
    {"target_position", createEntity},
    {"light", createLightEntity},
    {"trigger_push", createTriggerPush},
    {"trigger_exit", createTriggerExit},
    {"trigger_restart", createTriggerRestart},
    {"trigger_timer", createTriggerTimer},
    {"weapon_rocketlauncher", createRocketLauncher},
    {"weapon_grenadelauncher", createGrenadeLauncher},
    {"ent_rocket", createRocket},
    {"ent_grenade", createGrenade},
    {"info_player_deathmatch", createSpawnPoint},
    {"phys_model", createPhysModel},
    {"func_static", createPhysModel},
    {"item_velto", createSpeedItem},
    {"func_fovwarp", createFovWarp},
};

// The count comes from the array size, so adding or removing a row needs no other change.
const int numEntityClassRows = static_cast<int>(sizeof(entityClassRows) / sizeof(entityClassRows[0]));
