// The class keys that G_Init registers: one row per entity class.
#include "game/g_local.h"

const EntityClassRow entityClassRows[] = {
    {"target_position", createEntity},
};

const int numEntityClassRows = static_cast<int>(sizeof(entityClassRows) / sizeof(entityClassRows[0]));
