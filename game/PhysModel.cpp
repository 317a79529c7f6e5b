// A loose prop: the brush model named by its key "model" as a dynamic physics body, drawn as
// the barrel mesh and pushed by "airpush". Reads the base keys only ("model", "origin").
#include <new>

#include "game/g_classutil.h"
#include "game/g_local.h"
#include "game/physics.h"

namespace {

class PhysModel : public Entity {
public:
    explicit PhysModel(EntityServices* services) : Entity(*services) {
        classname_ = "phys_model";
        setBounds({-5, -5, -5}, {5, 5, 5});
    }

    ~PhysModel() override { services.removeRenderables(this, RENDERABLE_MESH | RENDERABLE_SPRITES); }

    void spawn() override {
        modelPath = "varuredir/models/barrel/barrel.obj";
        loadModel(modelPath);
        services.addRenderables(this, RENDERABLE_MESH | RENDERABLE_SPRITES);
        PH_AddBspModel(this);
        think();
    }

    // The velocity steers the body: the force callback turns its change since the last think
    // into a force, so gravity only ever lowers it.
    void think() override {
        Entity::think();
        velocity_.y -= 800.0f * services.frameTime();
    }

    void handleEvent(const vok::base::String& name, Entity* other) override {
        std::string rest;
        if (G_FirstWord(name.STLstring(), &rest) == "airpush") velocity_ += G_ReadFloat3(rest);
    }

private:
    vok::base::String modelPath;
};

}  // namespace

Entity* createPhysModel(EntityServices* services) { return new (std::nothrow) PhysModel(services); }
