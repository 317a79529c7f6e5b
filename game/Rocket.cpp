// The rocket: flies straight at 1000 units/s and explodes at the first brush it hits, with a
// light, a smoke trail and an explosion animation. Spawned by the rocket launcher; reads the
// base keys only.
#include <new>
#include <string>

#include "game/g_local.h"
#include "game/g_weapons.h"
#include "vok/math/Vector2f.h"
#include "vok/scene/Spritecache.h"
#include "vok/video/Texture2D.h"

namespace {

constexpr int kExplosionFrames = 8;
constexpr ProjectileStyle kRocketStyle = {"rocket", 10.0f, 80.0f, 110.0f};

class Rocket : public Projectile {
public:
    explicit Rocket(EntityServices* services) : Projectile(services, kRocketStyle) {
        for (int i = 0; i < kExplosionFrames; i++)
            explosionFrames[i] = this->services.loadTexture(
                "varuredir/models/weaphits/rlboom/rlboom_" + std::to_string(i + 1) + ".jpg", 8);
    }

    ~Rocket() override {
        for (vok::video::Texture2D* frame : explosionFrames) delete frame;
    }

private:
    // No gravity; any hit explodes it.
    bool move(float dt, const vok::math::Vector3f& start) override {
        services.traceBox(start, start + dt * velocity_, mins_, maxs_, nullptr, 1);
        return services.traceFraction() == 1.0f;
    }

    void explosionEffects(const vok::math::Vector3f& at) override {
        addSprites(explosionFrames, kExplosionFrames, kExplosionFrames, at, vok::math::Vector2f(60, 60));
    }

    // The explosion animation runs on the rocket's own clock.
    void ageSprites(float dt) override {
        Projectile::ageSprites(dt);
        animationTime += dt;
        if (spriteCache_) spriteCache_->time(animationTime);
    }

    float animationTime = 0;
    vok::video::Texture2D* explosionFrames[kExplosionFrames] = {};
};

}  // namespace

Entity* createRocket(EntityServices* services) { return new (std::nothrow) Rocket(services); }
