// The frame and the game tick: removals, think, the touch pass, events; the view from the
// player's eye with the sky; the sound listener.
#include "game/g_demo.h"
#include "game/g_local.h"
#include "game/physics.h"
#include "shell/angles.h"
#include "shell/cmd.h"
#include "shell/console.h"
#include "shell/shell.h"
#include "shell/sound.h"
#include "ui/ui.h"
#include "vok/base/Float4.h"
#include "vok/base/Log.h"
#include "vok/math/Degrees.h"
#include "vok/math/Quaternion.h"
#include "vok/scene/Camera.h"
#include "vok/scene/DOT3Renderer.h"
#include "vok/scene/Q3BSP.h"
#include "vok/scene/Simplespace.h"
#include "vok/video/Videodevice.h"

using vok::base::logstream;
using vok::math::Vector3f;

// The game clock: every frame updates it once, and the tick's frame time is the span between its
// last two updates.
vok::base::Timer frameTimer(true);

namespace {

// Seconds of the last and the previous frame; both are zero while paused.
float frameTime = 0;
float prevFrameTime = 0;

bool mapIsLoaded() { return worldBsp && worldBsp->isValid(); }

// Ticks of the last span over the timer's rate: 16667 ticks at 1000000 per second give 0.016667 s.
float secondsBetweenUpdates() {
    return static_cast<float>(static_cast<double>(frameTimer.ticksBetweenUpdates) /
                              static_cast<double>(frameTimer.ticksPerSecond));
}

void removeQueuedEntities() {
    // A destructor may queue another entity; it is reached in the same walk.
    for (auto it = entityRemoveQueue.begin(); it != entityRemoveQueue.end(); ++it) {
        Entity* e = *it;
        logstream() << "INDEX: " << e->number() << "\n";
        logstream() << "CLASS: " << e->classname() << "\n";
        // A number outside the table, or a slot that now holds another entity, leaves the table
        // untouched.
        if (e->number() >= 0 && e->number() < MAX_WORLD_ENTITIES && worldEntities[e->number()] == e)
            worldEntities[e->number()] = nullptr;
        auto bound = modelEntityTable.find(e->modelIndex());
        // The binding goes only when it points to this entity, so another entity bound to the same
        // model keeps its binding.
        if (bound != modelEntityTable.end() && bound->second == e) modelEntityTable.erase(bound);
        delete e;
    }
    entityRemoveQueue.clear();
}

// Each pass returns false when a command inside it loaded or unloaded a map: nothing of the
// old map may be used after that.
bool thinkAll(unsigned generation) {
    // The player thinks first, then the rest in slot order. numWorldEntities is read again on each
    // pass, so an entity created during a think is visited in the same loop.
    if (playerEntity) {
        playerEntity->think();
        if (mapGeneration != generation) return false;
    }
    for (int i = 0; i < numWorldEntities; ++i) {
        Entity* e = worldEntities[i];
        if (!e || e == playerEntity) continue;
        e->think();
        if (mapGeneration != generation) return false;
    }
    return true;
}

// Inclusive bounds: boxes that only share a face, such as a maximum x of 10 and a minimum x of 10,
// count as overlapping.
bool boxesOverlap(const Vector3f& aMin, const Vector3f& aMax, const Vector3f& bMin, const Vector3f& bMax) {
    return aMin.x <= bMax.x && aMax.x >= bMin.x && aMin.y <= bMax.y && aMax.y >= bMin.y && aMin.z <= bMax.z &&
           aMax.z >= bMin.z;
}

// Every entity of the touch-check list against every other entity without a brush model, in
// descending slot order (the order G_ListOtherEntities gives).
bool touchPass(unsigned generation) {
    Vector3f mins, maxs;
    for (auto it = touchCheckList.begin(); it != touchCheckList.end(); ++it) {
        Entity* a = *it;
        a->getBounds(mins, maxs);
        // The box of a is taken once, so if a moves inside a touch, the remaining tests still use
        // its old box.
        const Vector3f aMin = a->origin() + mins, aMax = a->origin() + maxs;
        for (int i = numWorldEntities - 1; i >= 0; --i) {
            Entity* b = worldEntities[i];
            // Entities bound to a brush model are skipped here; they are touched through
            // "touch_model" events instead.
            if (!b || b == a || b->modelIndex() != -1) continue;
            b->getBounds(mins, maxs);
            if (!boxesOverlap(aMin, aMax, b->origin() + mins, b->origin() + maxs)) continue;
            a->touch(b);
            if (mapGeneration != generation) return false;
            b->touch(a);
            if (mapGeneration != generation) return false;
        }
    }
    return true;
}

// Events posted by the handlers are appended and reached in the same walk.
bool dispatchEvents(unsigned generation) {
    for (auto it = gameEventQueue.begin(); it != gameEventQueue.end(); ++it) {
        // The handlers below work on this copy, not on the queued element.
        const GameEvent event = *it;
        if (!event.receiver) continue;
        if (event.name == "touch_model") {
            // value is the brush model index; an index that no entity is bound to drops the event.
            Entity* model = G_EntityForModel(event.value);
            if (!model) continue;
            event.receiver->touch(model);
            if (mapGeneration != generation) return false;
            model->touch(event.receiver);
        } else {
            // Both sides are told: the receiver with other as its partner, then other, when set,
            // with the receiver as its partner.
            event.receiver->handleEvent(event.name, event.other);
            if (mapGeneration != generation) return false;
            if (event.other) event.other->handleEvent(event.name, event.receiver);
        }
        if (mapGeneration != generation) return false;
    }
    return true;
}

}  // namespace

void G_UpdateFrameTime() {
    // Read before the update, so this is the span of the frame before this one.
    prevFrameTime = secondsBetweenUpdates();
    frameTimer.update();
    frameTime = secondsBetweenUpdates();
    bool paused = false;
    C_GetCvarBool("paused", paused);
    // While paused both are zero, so every tick reads zero elapsed time.
    if (paused) frameTime = prevFrameTime = 0;
}

float G_FrameTime() { return frameTime; }

float G_PrevFrameTime() { return prevFrameTime; }

void G_ClearFrameLists() {
    // Both lists hold this tick only; the demo records the touch-check list, so only entities
    // added this tick are written.
    touchCheckList.clear();
    gameEventQueue.clear();
}

void G_RunFrame() {
    // A pending restart takes the whole frame: no tick runs in it.
    if (restartPending) {
        G_RestartMap();
        return;
    }
    // Entities queued for removal during the last tick are deleted before anything else can reach
    // them.
    removeQueuedEntities();
    G_ClearFrameLists();
    PH_Frame();
    // Taken after the physics step; each later pass compares against it and abandons the tick once
    // a map loads or unloads.
    const unsigned generation = mapGeneration;
    if (!thinkAll(generation)) return;
    if (!touchPass(generation)) return;
    if (!dispatchEvents(generation)) return;
    // Only a tick that ran every pass reaches the demo step, so a map change skips that tick's
    // record and its wait.
    G_DemoStep();
}

void G_SetCameraAngles(float pitch, float yaw, float roll, vok::scene::Camera* cam) {
    if (!cam) return;
    vok::math::Quaternion pitchRotation, yawRotation, rotation;
    pitchRotation.generateFromEulerAngles(pitch * 0.01f, 0, 0);
    // Both angles are scaled by 0.01 before conversion; roll is not used.
    yawRotation.generateFromEulerAngles(0, yaw * 0.01f, 0);
    QuaternionMultiply(rotation, pitchRotation, yawRotation);
    cam->rotation(rotation);
}

void G_Frame(float pitch, float yaw, float roll) {
    bool paused = false;
    C_GetCvarBool("paused", paused);
    G_UpdateFrameTime();
    // A demo keeps playing while paused; its ticks then see a zero frame time.
    if (mapIsLoaded() && (!paused || demoState == DEMO_PLAYING)) {
        if (playerEntity) playerEntity->setAngles(Vector3f(pitch, yaw, roll));
        G_RunFrame();
    }
    if (mapIsLoaded() && camera && renderer) {
        if (playerEntity) {
            const Vector3f& a = playerEntity->angles();
            G_SetCameraAngles(a.x, a.y, a.z, camera);
        }
        // The sky is drawn from the origin so that only the rotation moves it; the depth clear
        // then lets the world draw over it.
        camera->position(0, 0, 0);
        if (currentSky) renderer->render(camera, currentSky);
        if (videodevice)
            videodevice->clear(vok::video::CLEAR_DEPTH, vok::base::Float4(0, 0, 0, 0), 1.0f, 0);
        int fov = 90;
        C_GetCvarInt("fov", fov);
        // fov starts at 90 and is read from the cvar, in degrees; the near plane is 1 and the far
        // plane is 10000.
        camera->calculatePerspective(static_cast<float>(fov) * vok::math::kRadiansPerDegree, 1, 10000);
        // The eye sits 48 units above the player's origin along y.
        if (playerEntity) camera->position(playerEntity->origin() + Vector3f(0, 48, 0));
        renderer->render(camera, worldBsp);
        HUD_Draw();
        S_UpdateListener();
    }
    // The console is drawn on every frame, with or without a map.
    C_DrawConsole();
}

// Empty without a player.
std::string G_PlayerKey(const char* key) {
    vok::base::String value;
    if (playerEntity) playerEntity->getKey(key, value);
    return value.STLstring();
}

void S_UpdateListener() {
    // Nothing happens without a player; the listener follows the player's origin and velocity.
    if (playerEntity) S_UpdateListenerAt(playerEntity->origin(), playerEntity->velocity());
}
