// The exit volume: the player's touch loads the map named by its key "map".
#include <new>

#include "game/g_local.h"

namespace {

class TriggerExit : public Entity {
public:
    explicit TriggerExit(EntityServices* services) : Entity(*services) {
        classname_ = "trigger_exit";
        setBounds({-50, -50, -50}, {50, 50, 50});
    }

    void setKey(const vok::base::String& key, const vok::base::String& value) override {
        Entity::setKey(key, value);
        if (key == "map") map = value;
    }

    void getKey(const vok::base::String& key, vok::base::String& out) override { Entity::getKey(key, out); }

    void touch(Entity* other) override {
        if (other->classname() != "player") return;
        // The map command replaces every entity, this one included, before it returns.
        services.executeCommand("map " + map);
    }

private:
    vok::base::String map;
};

}  // namespace

Entity* createTriggerExit(EntityServices* services) { return new (std::nothrow) TriggerExit(services); }
