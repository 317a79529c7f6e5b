// The grenade launcher: a pick-up that fires "ent_grenade". Reads the base keys only.
#include <new>

#include "game/g_local.h"
#include "game/g_weapons.h"

namespace {

class GrenadeLauncher : public Launcher {
public:
    explicit GrenadeLauncher(EntityServices* services) : Launcher(services, "ent_grenade") {}
};

}  // namespace

Entity* createGrenadeLauncher(EntityServices* services) { return new (std::nothrow) GrenadeLauncher(services); }
