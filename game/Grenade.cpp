// The grenade: falls, bounces off brushes at half speed and explodes after a 2 s fuse, with a
// light and a smoke trail. Spawned by the grenade launcher; reads the base keys only.
#include <cstdlib>
#include <new>

#include "game/g_local.h"
#include "game/g_weapons.h"
#include "vok/math/Plane.h"

namespace {

constexpr ProjectileStyle kGrenadeStyle = {"grenade", 5.0f, 64.0f, 100.0f};

class Grenade : public Projectile {
public:
    explicit Grenade(EntityServices* services) : Projectile(services, kGrenadeStyle) {
        bounceSounds[0] = this->services.loadSoundRef("varuredir/sound/weapons/grenade/hgrenb1a.wav", 0);
        bounceSounds[1] = this->services.loadSoundRef("varuredir/sound/weapons/grenade/hgrenb2a.wav", 0);
    }

private:
    // Gravity, a bounce at half speed off whatever was hit, and the fuse, which explodes it
    // wherever it is.
    bool move(float dt, const vok::math::Vector3f& start) override {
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
        if (fuse <= 0) return false;
        // Tumbles while fast; at rest the roll snaps back.
        const float speed = velocity_.length();
        if (speed > 80.0f)
            setAngles(angles_ + vok::math::Vector3f(0.05f * speed, 0.05f * speed, 0.05f * speed));
        else
            angles_.z = 0;
        return true;
    }

    float fuse = 2.0f;
    SoundRef bounceSounds[2];
};

}  // namespace

Entity* createGrenade(EntityServices* services) { return new (std::nothrow) Grenade(services); }
