// The speed pick-up: spins and bobs; whoever touches it gets the key "item_velto" and the item
// goes. Reads the base keys only.
#include <cmath>
#include <new>

#include "game/g_local.h"

namespace {

class SpeedItem : public Entity {
public:
    explicit SpeedItem(EntityServices* services) : Entity(*services) {
        classname_ = "light";
        setBounds({-20, -20, -20}, {20, 20, 30});
        loadModel("varuredir/models/items/silencer/silencer.obj");
        services->addRenderables(this, RENDERABLE_MESH | RENDERABLE_SPRITES);
    }

    ~SpeedItem() override { services.removeRenderables(this, RENDERABLE_MESH | RENDERABLE_SPRITES); }

    // Keys have set the origin before spawn, so this height becomes the centre of the bob.
    void spawn() override { baseHeight = origin_.y; }

    void think() override {
        float dt = services.frameTime();
        Entity::think();
        // angles_.y decreases by 300 per second.
        setAngles({angles_.x, angles_.y - 300.0f * dt, angles_.z});
        clock += dt;
        // Bobs 2.5 units either side of baseHeight; sin(8 t) repeats every 2π/8 ≈ 0.79 s.
        setOrigin({origin_.x, baseHeight + 2.5f * std::sin(8.0f * clock), origin_.z});
        updateTransform();
    }

    void touch(Entity* other) override {
        // Any toucher receives the key, not only the player; Player::think reads it to raise
        // playerSpeed to 400.
        other->setKeyBool("item_velto", true);
        services.executeCommand("s_play varuredir/sound/items/velto.wav");
        // The renderables are removed before the entity itself.
        services.removeRenderables(this, RENDERABLE_MESH | RENDERABLE_SPRITES);
        services.removeEntity(this);
    }

private:
    float clock = 0;
    float baseHeight = 0;
};

}  // namespace

Entity* createSpeedItem(EntityServices* services) { return new (std::nothrow) SpeedItem(services); }
