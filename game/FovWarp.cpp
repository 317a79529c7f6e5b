// The field-of-view warp volume: the player's first touch sends it a "fovwarp" event with the
// volume's origin and the origin of the entity named by its key "target".
#include <new>

#include "game/g_classutil.h"
#include "game/g_local.h"

namespace {

class FovWarp : public Entity {
public:
    explicit FovWarp(EntityServices* services) : Entity(*services) {
        classname_ = "light";
        setBounds({-50, -50, -50}, {50, 50, 50});
    }

    void spawn() override {
        targetEntity = G_FindTarget(services, target);
    }

    void setKey(const vok::base::String& key, const vok::base::String& value) override {
        Entity::setKey(key, value);
        if (key == "target") target = value;
    }

    void touch(Entity* other) override {
        if (!targetEntity || used || other->classname() != "player") return;
        used = true;
        const vok::math::Vector3f& o = origin_;
        const vok::math::Vector3f& t = targetEntity->origin();
        services.postEvent(other, G_EventText("fovwarp", {o.x, o.y, o.z, t.x, t.y, t.z}), 0, nullptr);
    }

private:
    vok::base::String target;
    Entity* targetEntity = nullptr;
    bool used = false;
};

}  // namespace

Entity* createFovWarp(EntityServices* services) { return new (std::nothrow) FovWarp(services); }
