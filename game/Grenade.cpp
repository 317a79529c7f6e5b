// The grenade: falls, bounces off brushes at half speed and explodes after a 2 s fuse, with a
// light and a smoke trail. Spawned by the grenade launcher; reads the base keys only.
#include <cstdlib>
#include <new>

#include "game/g_local.h"
#include "game/g_weapons.h"
#include "shell/angles.h"
#include "shell/sound.h"
#include "vok/math/Vector2f.h"
#include "vok/scene/Spritecache.h"
#include "vok/video/Texture2D.h"

namespace {

class Grenade : public Entity {
public:
    explicit Grenade(EntityServices* services) : Entity(*services) {
        classname_ = "grenade";
        setBounds({-5, -5, -4}, {5, 5, 5});
        loadModel("grenade.obj");
        spriteCache_ = this->services.createSpriteCache(500);
        smokeTexture = this->services.loadTexture("varuredir/gfx/smoke01_na.tga", 8);
        bounceSounds[0] = this->services.loadSoundRef("varuredir/sound/weapons/grenade/hgrenb1a.wav", 0);
        bounceSounds[1] = this->services.loadSoundRef("varuredir/sound/weapons/grenade/hgrenb2a.wav", 0);
        explosionSound = this->services.loadSoundRef("varuredir/sound/weapons/rocket/rocklx1a.wav", 0);
        this->services.addRenderables(this, RENDERABLE_MESH | RENDERABLE_SPRITES);
    }

    ~Grenade() override {
        if (lightEntity) services.removeEntity(lightEntity);
        services.removeRenderables(this, RENDERABLE_MESH | RENDERABLE_SPRITES);
        delete spriteCache_;
        delete smokeTexture;
    }

    void spawn() override {
        lightEntity = G_LaunchProjectile(services, angles_, velocity_);
        lastSmokeOrigin = origin_;
    }

    void think() override {
        float dt = services.frameTime();
        Entity::think();
        if (exploded) {
            dropLight();
        } else if (!fly(dt)) {
            return;  // exploded this tick
        }
        if (spriteCache_) spriteCache_->age(static_cast<unsigned long>(dt * 100.0f));
        updateTransform();
        services.addTouchCheck(this);
    }

private:
    // One tick of flight; false when the grenade exploded in it.
    bool fly(float dt) {
        const vok::math::Vector3f start = origin_;
        if (lightEntity) lightEntity->setOrigin(start);
        fuse -= dt;
        velocity_.y -= 800.0f * dt;
        services.traceBox(start, start + dt * velocity_, mins_, maxs_, nullptr, 1);
        if (services.traceFraction() != 1.0f) {
            if (const vok::math::Plane* plane = services.traceHitPlane()) {
                const vok::math::Vector3f& n = plane->normal;
                velocity_ = 0.5f * (velocity_ - 2.0f * velocity_.dot(n) * n);
            }
            if (velocity_.length() > 80.0f) playSound(bounceSounds[std::rand() % 2]);
        }
        if (fuse <= 0) {
            explode(start);
            return false;
        }
        setOrigin(services.traceEndPos());
        float speed = velocity_.length();
        if (speed > 80.0f)
            setAngles(angles_ + vok::math::Vector3f(0.05f * speed, 0.05f * speed, 0.05f * speed));
        else
            angles_.z = 0;
        if ((lastSmokeOrigin - origin_).length() > 5.0f) {
            lastSmokeOrigin = origin_;
            addSprite(smokeTexture, origin_, vok::math::Vector2f(64, 64));
        }
        return true;
    }

    void explode(const vok::math::Vector3f& at) {
        services.removeRenderables(this, RENDERABLE_MESH);
        G_ExplosionPush(services, at);
        playSound(explosionSound);
        exploded = true;
    }

    void dropLight() {
        if (!lightEntity) return;
        services.removeEntity(lightEntity);
        lightEntity = nullptr;
    }

    bool exploded = false;
    float fuse = 2.0f;
    Entity* lightEntity = nullptr;
    SoundRef bounceSounds[2];
    SoundRef explosionSound;
    vok::video::Texture2D* smokeTexture = nullptr;
    vok::math::Vector3f lastSmokeOrigin;
};

}  // namespace

Entity* createGrenade(EntityServices* services) { return new (std::nothrow) Grenade(services); }
