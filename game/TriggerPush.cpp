// The jump pad: throws the player on a ballistic flight whose apex is the entity named by its
// key "target" (the one in the highest slot when several match).
#include <cmath>
#include <new>

#include "game/g_classutil.h"
#include "game/g_local.h"
#include "vok/base/Log.h"

namespace {

constexpr float kGravity = 800.0f;

class TriggerPush : public Entity {
public:
    explicit TriggerPush(EntityServices* services) : Entity(*services) {
        classname_ = "trigger_push";
        setBounds({-5, -5, -5}, {5, 5, 5});
    }

    void spawn() override {
        targetEntity = G_FindTarget(services, target);
    }

    void setKey(const vok::base::String& key, const vok::base::String& value) override {
        Entity::setKey(key, value);
        if (key == "target") target = value;
    }

    void getKey(const vok::base::String& key, vok::base::String& out) override { Entity::getKey(key, out); }

    void touch(Entity* other) override {
        // Only the player is thrown; the flight is computed for nobody else.
        if (!targetEntity || other->classname() != "player") return;
        vok::math::Vector3f d = targetEntity->origin() - other->origin();
        // A target at or below the toucher has no rising flight: the pad does nothing.
        if (!(d.y > 0.0f)) {
            warnOnce("target at or below the toucher");
            return;
        }
        float t = std::sqrt(d.y * (2.0f / kGravity));
        vok::math::Vector3f h(d.x, 0, d.z);
        float len = h.length();
        vok::math::Vector3f n = h;
        n.normalize();
        vok::math::Vector3f v(n.x * len / t, kGravity * t, n.z * len / t);
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) {
            warnOnce("launch speed out of range");
            return;
        }
        services.postEvent(other, G_EventText("push", {v.x, v.y, v.z}), 0, nullptr);
        services.executeCommand("s_play varuredir/sound/world/jumppad.wav");
    }

private:
    void warnOnce(const char* why) {
        if (warned) return;
        warned = true;
        vok::base::log("TriggerPush::touch", vok::base::LOG_WARNING)
            << "jump pad " << number_ << " (target \"" << target << "\"): " << why << ", no push\n";
    }

    vok::base::String target;
    Entity* targetEntity = nullptr;
    bool warned = false;
};

}  // namespace

Entity* createTriggerPush(EntityServices* services) { return new (std::nothrow) TriggerPush(services); }
