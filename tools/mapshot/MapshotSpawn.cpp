#include "tools/mapshot/MapshotSpawn.h"

#include <map>
#include <sstream>

#include "game/entity_string.h"

namespace mapshot {

namespace {

// Up to three numbers as the game reads an "origin": the first missing one and those after it
// count as 0.
vok::math::Vector3f readOrigin(const std::string& text) {
    std::istringstream in(text);
    float c[3] = {0, 0, 0};
    for (float& v : c)
        if (!(in >> v)) {
            v = 0;
            break;
        }
    return vok::math::Vector3f(-c[0], c[2], -c[1]);
}

float readAngle(const std::string& text) {
    std::istringstream in(text);
    float a = 0;
    if (!(in >> a)) a = 0;
    return a;
}

}  // namespace

Spawn findSpawn(const std::string& entities) {
    Spawn deathmatch, start;
    for (const EntityBlock& block : G_ParseEntityString(entities).blocks) {
        if (!block.complete) break;
        std::map<std::string, std::string> keys;
        for (const EntityPair& pair : block.pairs) keys[pair.key] = pair.value;
        const std::string& cls = keys["classname"];
        Spawn* target = cls == "info_player_deathmatch" ? &deathmatch : cls == "info_player_start" ? &start : nullptr;
        if (!target) continue;
        target->found = true;
        target->origin = readOrigin(keys["origin"]);
        target->angle = readAngle(keys["angle"]);
    }
    return deathmatch.found ? deathmatch : start;
}

float yawForMapAngle(float degrees) {
    // The view looks along (-sin yaw, 0, cos yaw); the map direction (cos a, sin a, 0) is
    // (-cos a, 0, -sin a) in world space, so yaw = a + 90 degrees.
    return (degrees + 90.0f) * 3.14159265f / 180.0f * 100.0f;
}

}  // namespace mapshot
