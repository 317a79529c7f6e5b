// The flight both projectiles share: light, smoke trail, the tick's steps and the explosion.
// Rocket.cpp and Grenade.cpp hold what each does when its trace hits.

#include "game/g_local.h"
#include "game/g_weapons.h"
#include "shell/angles.h"
#include "vok/math/Vector2f.h"
#include "vok/scene/Spritecache.h"
#include "vok/video/Texture2D.h"

// Every projectile gets the same model, smoke texture and explosion sound; the style supplies the
// classname, the trail spacing and size, and the sprite aging rate.
Projectile::Projectile(EntityServices* services, const ProjectileStyle& style_)
    : Entity(*services), style(style_) {
    classname_ = style.classname;
    setBounds({-5, -5, -4}, {5, 5, 5});
    loadModel("grenade.obj");
    spriteCache_ = this->services.createSpriteCache(500);
    smokeTexture = this->services.loadTexture("varuredir/gfx/smoke01_na.tga", 8);
    explosionSound = this->services.loadSoundRef("varuredir/sound/weapons/rocket/rocklx1a.wav", 0);
    this->services.addRenderables(this, RENDERABLE_MESH | RENDERABLE_SPRITES);
}

// The sprite cache and smoke texture are owned here. The light entity is removed only if the
// explosion has not already dropped it.
Projectile::~Projectile() {
    if (lightEntity) services.removeEntity(lightEntity);
    services.removeRenderables(this, RENDERABLE_MESH | RENDERABLE_SPRITES);
    delete spriteCache_;
    delete smokeTexture;
}

void Projectile::spawn() {
    // The light follows the projectile each think until the explosion drops it.
    lightEntity = services.spawnEntity("light");
    if (lightEntity) {
        lightEntity->spawn();
        lightEntity->setKey("shadows", "1");
    }
    vok::math::Vector3f forward, right, up;
    AnglesToAxes(angles_, forward, right, up);
    // Launch speed is 1000 along the forward axis of the spawn angles.
    velocity_ = 1000.0f * forward;
    lastSmokeOrigin = origin_;
}

void Projectile::think() {
    const float dt = services.frameTime();
    Entity::think();
    // After exploding, only the light is dropped while the sprites keep aging, so the explosion
    // effects play on.
    if (exploded) {
        dropLight();
    } else {
        const vok::math::Vector3f start = origin_;
        if (lightEntity) lightEntity->setOrigin(start);
        // move runs the subclass trace. A hit explodes at the position before this step, not at
        // the contact point, and skips the transform and touch check for that frame.
        if (!move(dt, start)) {
            explode(start);
            return;
        }
        // Reads the end of the trace that move just ran, so move must leave its trace as the last
        // one.
        setOrigin(services.traceEndPos());
        trail();
    }
    ageSprites(dt);
    updateTransform();
    services.addTouchCheck(this);
}

void Projectile::ageSprites(float dt) {
    if (spriteCache_) spriteCache_->age(static_cast<unsigned long>(dt * style.spriteAgeRate));
}

void Projectile::explode(const vok::math::Vector3f& at) {
    // Only the mesh is removed; the sprites stay registered for the explosion effects.
    services.removeRenderables(this, RENDERABLE_MESH);
    G_ExplosionPush(services, at);
    explosionEffects(at);
    playSound(explosionSound);
    exploded = true;
}

void Projectile::dropLight() {
    if (!lightEntity) return;
    services.removeEntity(lightEntity);
    lightEntity = nullptr;
}

void Projectile::trail() {
    // A puff is added only once the projectile is more than smokeSpacing from the last puff.
    if ((lastSmokeOrigin - origin_).length() <= style.smokeSpacing) return;
    lastSmokeOrigin = origin_;
    addSprite(smokeTexture, origin_, vok::math::Vector2f(style.smokeSize, style.smokeSize));
}
