#include "tools/mapshot/MapshotSpawn.h"

#include <map>
#include <sstream>
#include <vector>

#include "game/entity_string.h"
#include "game/g_classutil.h"
#include "shell/angles.h"
#include "vok/math/Degrees.h"

namespace mapshot {

namespace {

// An "origin" as the game reads it, in world space.
vok::math::Vector3f readOrigin(const std::string& text) {
    vok::math::Vector3f v = G_ReadFloat3(text);
    return Q3ToWorld(v);
}

float readAngle(const std::string& text) {
    std::istringstream in(text);
    float a = 0;
    if (!(in >> a)) a = 0;
    return a;
}

}  // namespace

std::vector<Spawn> findSpawns(const std::string& entities) {
    std::vector<Spawn> deathmatch, start;
    for (const EntityBlock& block : G_ParseEntityString(entities).blocks) {
        if (!block.complete) break;
        std::map<std::string, std::string> keys;
        for (const EntityPair& pair : block.pairs) keys[pair.key] = pair.value;
        const std::string& cls = keys["classname"];
        std::vector<Spawn>* target =
            cls == "info_player_deathmatch" ? &deathmatch : cls == "info_player_start" ? &start : nullptr;
        if (!target) continue;
        Spawn s;
        s.found = true;
        s.origin = readOrigin(keys["origin"]);
        s.angle = readAngle(keys["angle"]);
        target->push_back(s);
    }
    return deathmatch.empty() ? start : deathmatch;
}

Spawn findSpawn(const std::string& entities) {
    const std::vector<Spawn> all = findSpawns(entities);
    return all.empty() ? Spawn() : all.back();
}

float yawForMapAngle(float degrees) {
    // The view looks along (-sin yaw, 0, cos yaw); the map direction (cos a, sin a, 0) is
    // (-cos a, 0, -sin a) in world space, so yaw = a + 90 degrees.
    return (degrees + 90.0f) * vok::math::kPi / 180.0f * 100.0f;
}

}  // namespace mapshot
