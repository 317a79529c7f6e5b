// The level timer's start or stop volume: key "action" ("start" or "stop"); the player's first
// touch runs "starttimer" or "stoptimer", once per load of the map.
#include <new>

#include "game/g_local.h"

namespace {

class TriggerTimer : public Entity {
public:
    explicit TriggerTimer(EntityServices* services) : Entity(*services) {
        classname_ = "trigger_timer";
        setBounds({-50, -50, -50}, {50, 50, 50});
    }

    void setKey(const vok::base::String& key, const vok::base::String& value) override {
        Entity::setKey(key, value);
        if (key == "action") action = value;
    }

    void getKey(const vok::base::String& key, vok::base::String& out) override { Entity::getKey(key, out); }

    void touch(Entity* other) override {
        if (other->classname() != "player") return;
        if (action == "start" && state != STARTED) {
            state = STARTED;
            services.executeCommand("starttimer");
        } else if (action == "stop" && state != STOPPED) {
            state = STOPPED;
            services.executeCommand("stoptimer");
        }
    }

private:
    enum { IDLE = 0, STARTED = 1, STOPPED = 2 };
    vok::base::String action;
    int state = IDLE;
};

}  // namespace

Entity* createTriggerTimer(EntityServices* services) { return new (std::nothrow) TriggerTimer(services); }
