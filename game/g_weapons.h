// What the two launchers and the two projectiles share: the launcher itself (pick-up, held
// model, cool-down, firing), the projectile's flight and explosion, and the explosion's
// knock-back.
//
// Ammunition is the owner's key "rockets", shared by every launcher the owner holds. Each shot
// spawns two entities: the projectile, which stays in the table until the next load or restart,
// and its light, which follows it and is queued for removal on the first tick after the
// explosion. Neither slot is given back before the next load or restart.
#pragma once

#include "game/Entity.h"
#include "shell/sound.h"
#include "vok/math/Vector3f.h"

namespace vok::video { class Texture2D; }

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

// What sets one kind of projectile's look apart from another's.
struct ProjectileStyle {
    const char* classname;
    float smokeSpacing;   // distance moved before the next smoke sprite
    float smokeSize;      // side of a smoke sprite
    float spriteAgeRate;  // sprite-cache age units per second of game time
};

// A rocket or a grenade: the model "grenade.obj", a sprite cache of 500 with a smoke trail, a
// light that follows it, the explosion sound. A tick moves it by its own rules (move) to the
// trace's end, or explodes it where the tick began; once exploded it stays inert, ageing its
// sprites and registering for the touch check, until the table is cleared.
class Projectile : public Entity {
public:
    Projectile(EntityServices* services, const ProjectileStyle& style);
    ~Projectile() override;

    // Spawns the light (with shadows; none when the table is full) and sets the velocity to
    // 1000 units per second along the projectile's angles.
    void spawn() override;
    void think() override;

protected:
    // One tick of flight from start, whose light has moved there already: trace from start,
    // react to what was hit. False: the projectile explodes at start now; true: it moves to
    // the trace's end position.
    virtual bool move(float dt, const vok::math::Vector3f& start) = 0;
    // What the explosion adds between the knock-back and the sound.
    virtual void explosionEffects(const vok::math::Vector3f&) {}
    // Ages the sprite cache by the style's rate; the integer part of the units counts.
    virtual void ageSprites(float dt);

private:
    void explode(const vok::math::Vector3f& at);
    void dropLight();
    void trail();

    const ProjectileStyle& style;
    bool exploded = false;
    Entity* lightEntity = nullptr;
    SoundRef explosionSound;
    vok::video::Texture2D* smokeTexture = nullptr;
    vok::math::Vector3f lastSmokeOrigin;
};
