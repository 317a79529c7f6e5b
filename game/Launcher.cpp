// The launcher shared by both weapons: spins and bobs on the ground until a player takes it,
// then rides at the player's eye and fires its projectile on "+attack".
#include <cmath>

#include "game/g_classutil.h"
#include "game/g_local.h"
#include "game/g_weapons.h"
#include "shell/angles.h"

// Starts as the ground pick-up: the ground mesh, a box from 0 to 20 in y so it rests on its
// origin, and both renderable kinds registered until the destructor takes them out again.
Launcher::Launcher(EntityServices* services, const char* projectileKey_)
    : Entity(*services), projectileKey(projectileKey_) {
    classname_ = "weapon_rocketlauncher";
    setBounds({-20, 0, -20}, {20, 20, 20});
    loadModel("gun3.obj");
    this->services.addRenderables(this, RENDERABLE_MESH | RENDERABLE_SPRITES);
}

Launcher::~Launcher() { services.removeRenderables(this, RENDERABLE_MESH | RENDERABLE_SPRITES); }

// Runs after the map keys have placed the entity, so baseHeight is the height bob swings around,
// and the clock restarts the swing at phase 0.
void Launcher::spawn() {
    baseHeight = origin_.y;
    pickedUp = 0;
    clock = 0;
    lag = {0, 0, 0};
}

// Only the first player touch counts, because pickedUp stays 1 from then on. The rocket count is
// set to 5 even if the player had some, and clock 0.5 drives the rise in followOwner.
void Launcher::touch(Entity* owner) {
    if (owner->classname() != "player" || pickedUp != 0) return;
    pickedUp = 1;
    loadModel("v_gun.obj");
    owner->setKeyBool("rocket_launcher", true);
    owner->setKeyInt("rockets", 5);
    owner->addChild(this, false);
    clock = 0.5f;
    cooldown = 0;
    services.executeCommand("s_play varuredir/sound/misc/am_pkup.wav");
}

void Launcher::think() {
    float dt = services.frameTime();
    Entity::think();
    // Cooldown falls every tick, owned or not; a shot needs an owner and a cooldown at or under 0.
    cooldown -= dt;
    // Only the oldest input of the tick counts; the rest are dropped with it.
    if (!pendingInputs_.empty() && pendingInputs_.front() == "+attack" && parentEntity_ && cooldown <= 0)
        fire(parentEntity_);
    clearInputs();
    if (parentEntity_)
        followOwner(parentEntity_, dt);
    else
        bob(dt);
    updateTransform();
}

void Launcher::fire(Entity* owner) {
    // A missing or unreadable count counts as 5. The 1 s cooldown is set before the ammo check, so
    // an empty click also waits a second.
    int rockets = 5;
    owner->getKeyInt("rockets", rockets);
    cooldown = 1.0f;
    if (rockets <= 0) {
        services.executeCommand("s_play varuredir/sound/weapons/noammo.wav");
        return;
    }
    owner->setKeyInt("rockets", rockets - 1);
    vok::math::Vector3f forward, right, up;
    AnglesToAxes(owner->angles(), forward, right, up);
    // A full table gives no projectile; the shot still costs its round and sound.
    if (Entity* projectile = services.spawnEntity(projectileKey)) {
        // The muzzle sits 10 along right and 35 along forward from the owner, then 45 up in world
        // y.
        vok::math::Vector3f at = owner->origin();
        at += 10.0f * right;
        at += 35.0f * forward;
        at += vok::math::Vector3f(0, 45, 0);
        projectile->setOrigin(at);
        projectile->setAngles(owner->angles());
        projectile->spawn();
    }
    services.executeCommand("s_play varuredir/sound/weapons/grenade/grenlf1a.wav");
}

void Launcher::followOwner(Entity* owner, float dt) {
    clock -= dt;
    const vok::math::Vector3f& a = owner->angles();
    vok::math::Vector3f view(a.x, a.y + 160.0f, a.z);
    // The model rises into place during the half second after pick-up.
    if (clock > 0) view.x -= 180.0f * clock;
    const vok::math::Vector3f& v = owner->velocity();
    // Lag is halved each tick after adding 0.2·dt·velocity, so it settles at 0.2·dt·v. At dt 0.02
    // and v.x 300 it tends to 1.2, and the gun trails the motion.
    lag = vok::math::Vector3f(lag.x + 0.2f * dt * v.x, lag.y + 0.2f * dt * v.y, lag.z + 0.2f * dt * v.z) * 0.5f;
    setOrigin(owner->origin() + vok::math::Vector3f(0, 48, 0) - lag);
    setAngles(view);
}

void Launcher::bob(float dt) {
    // Yaw drops 300 hundredths of a radian a second, and the height swings 2.5 around baseHeight
    // with a period of 2π/8, about 0.79 s.
    setAngles({angles_.x, angles_.y - 300.0f * dt, angles_.z});
    clock += dt;
    setOrigin({origin_.x, baseHeight + 2.5f * std::sin(8.0f * clock), origin_.z});
}

void G_ExplosionPush(EntityServices& services, const vok::math::Vector3f& at) {
    EntityList targets;
    services.findEntities(targets, "classname", "player");
    services.findEntities(targets, "classname", "phys_model");
    for (Entity* target : targets) {
        vok::math::Vector3f away = target->origin() - at;
        // Adding 5 keeps d positive at the blast point. The push is away·k/d², about k/d in size:
        // a player 95 away gets d 100 and a push of 95·1.7 ≈ 162.
        float d = away.length() + 5.0f;
        float k = target->classname() == "phys_model" ? 70000.0f : 17000.0f;
        vok::math::Vector3f push = away * (k / std::pow(d, 2.0f));
        services.postEvent(target, G_EventText("airpush", {push.x, push.y, push.z}), 0, nullptr);
    }
}
