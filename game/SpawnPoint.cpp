// A place where the player starts: its base keys "origin" and "angle" give position and yaw.
#include <new>

#include "game/g_local.h"

namespace {

class SpawnPoint : public Entity {
public:
    explicit SpawnPoint(EntityServices* services) : Entity(*services) {
        classname_ = "info_player_deathmatch";
        setBounds({-50, 0, -50}, {50, 50, 50});
    }
};

}  // namespace

Entity* createSpawnPoint(EntityServices* services) { return new (std::nothrow) SpawnPoint(services); }
