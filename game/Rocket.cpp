// The rocket: flies straight at 1000 units/s and explodes at the first brush it hits, with a
// light, a smoke trail and an explosion animation. Spawned by the rocket launcher; reads the
// base keys only.
#include <new>
#include <string>

#include "game/g_local.h"
#include "game/g_weapons.h"
#include "shell/angles.h"
#include "shell/sound.h"
#include "vok/math/Vector2f.h"
#include "vok/scene/Spritecache.h"
#include "vok/video/Texture2D.h"

namespace {

constexpr int kExplosionFrames = 8;

class Rocket : public Entity {
public:
    explicit Rocket(EntityServices* services) : Entity(*services) {
        classname_ = "rocket";
        setBounds({-5, -5, -4}, {5, 5, 5});
        loadModel("grenade.obj");
        spriteCache_ = this->services.createSpriteCache(500);
        smokeTexture = this->services.loadTexture("varuredir/gfx/smoke01_na.tga", 8);
        for (int i = 0; i < kExplosionFrames; i++)
            explosionFrames[i] = this->services.loadTexture(
                "varuredir/models/weaphits/rlboom/rlboom_" + std::to_string(i + 1) + ".jpg", 8);
        explosionSound = this->services.loadSoundRef("varuredir/sound/weapons/rocket/rocklx1a.wav", 0);
        this->services.addRenderables(this, RENDERABLE_MESH | RENDERABLE_SPRITES);
    }

    ~Rocket() override {
        if (lightEntity) services.removeEntity(lightEntity);
        services.removeRenderables(this, RENDERABLE_MESH | RENDERABLE_SPRITES);
        delete spriteCache_;
        delete smokeTexture;
        for (vok::video::Texture2D* frame : explosionFrames) delete frame;
    }

    void spawn() override {
        lightEntity = G_LaunchProjectile(services, angles_, velocity_);
        lastSmokeOrigin = origin_;
    }

    void think() override {
        float dt = services.frameTime();
        Entity::think();
        if (exploded) {
            if (lightEntity) {
                services.removeEntity(lightEntity);
                lightEntity = nullptr;
            }
        } else if (!fly(dt)) {
            return;  // exploded this tick
        }
        if (spriteCache_) {
            spriteCache_->age(static_cast<unsigned long>(dt * 110.0f));
            animationTime += dt;
            spriteCache_->time(animationTime);
        } else {
            animationTime += dt;
        }
        updateTransform();
        services.addTouchCheck(this);
    }

private:
    // One tick of flight; false when the rocket exploded in it.
    bool fly(float dt) {
        const vok::math::Vector3f start = origin_;
        if (lightEntity) lightEntity->setOrigin(start);
        services.traceBox(start, start + dt * velocity_, mins_, maxs_, nullptr, 1);
        if (services.traceFraction() != 1.0f) {
            explode(start);
            return false;
        }
        setOrigin(services.traceEndPos());
        if ((lastSmokeOrigin - origin_).length() > 10.0f) {
            lastSmokeOrigin = origin_;
            addSprite(smokeTexture, origin_, vok::math::Vector2f(80, 80));
        }
        return true;
    }

    void explode(const vok::math::Vector3f& at) {
        services.removeRenderables(this, RENDERABLE_MESH);
        G_ExplosionPush(services, at);
        addSprites(explosionFrames, kExplosionFrames, kExplosionFrames, at, vok::math::Vector2f(60, 60));
        playSound(explosionSound);
        exploded = true;
    }

    float animationTime = 0;
    bool exploded = false;
    Entity* lightEntity = nullptr;
    SoundRef explosionSound;
    vok::video::Texture2D* smokeTexture = nullptr;
    vok::video::Texture2D* explosionFrames[kExplosionFrames] = {};
    vok::math::Vector3f lastSmokeOrigin;
};

}  // namespace

Entity* createRocket(EntityServices* services) { return new (std::nothrow) Rocket(services); }
