// The restart volume (usually a brush model on a pit's floor): the player's touch asks for a
// map restart. Reads the base keys only.
#include <new>

#include "game/g_local.h"

namespace {

class TriggerRestart : public Entity {
public:
    explicit TriggerRestart(EntityServices* services) : Entity(*services) { classname_ = "trigger_restart"; }

    void setKey(const vok::base::String& key, const vok::base::String& value) override { Entity::setKey(key, value); }
    void getKey(const vok::base::String& key, vok::base::String& out) override { Entity::getKey(key, out); }

    void touch(Entity* other) override {
        if (other->classname() == "player") services.executeCommand("maprestart");
    }
};

}  // namespace

Entity* createTriggerRestart(EntityServices* services) { return new (std::nothrow) TriggerRestart(services); }
