// What the two launchers and the two projectiles share: the launcher itself (pick-up, held
// model, cool-down, firing) and the explosion's knock-back.
//
// Ammunition is the owner's key "rockets", shared by every launcher the owner holds. Each shot
// spawns two entities (the projectile and its light) that stay until the next load or restart.
#pragma once

#include "game/Entity.h"
#include "vok/math/Vector3f.h"

class Launcher : public Entity {
public:
    // projectileKey: the class key of what this launcher fires.
    Launcher(EntityServices* services, const char* projectileKey);
    ~Launcher() override;

    void spawn() override;
    void think() override;
    void touch(Entity* owner) override;

private:
    void fire(Entity* owner);
    void followOwner(Entity* owner, float dt);
    void bob(float dt);

    const char* projectileKey;
    int pickedUp = 0;
    float baseHeight = 0;
    float cooldown = 0;
    float clock = 0;  // on the ground: the bobbing clock; held: the raise time left
    vok::math::Vector3f lag;
};

// Posts the falling-off "airpush" from at to every player and every phys_model (props from the
// highest slot down, then the player), whatever lies between.
void G_ExplosionPush(EntityServices& services, const vok::math::Vector3f& at);

// A projectile's start: its light (spawned, with shadows; null when the table is full) and the
// velocity of 1000 units per second along the projectile's angles.
Entity* G_LaunchProjectile(EntityServices& services, const vok::math::Vector3f& angles,
                           vok::math::Vector3f& velocity);
