// The rocket launcher: a pick-up that fires "ent_rocket". Reads the base keys only.
#include <new>

#include "game/g_local.h"
#include "game/g_weapons.h"

namespace {

class RocketLauncher : public Launcher {
public:
    explicit RocketLauncher(EntityServices* services) : Launcher(services, "ent_rocket") {}
};

}  // namespace

Entity* createRocketLauncher(EntityServices* services) { return new (std::nothrow) RocketLauncher(services); }
