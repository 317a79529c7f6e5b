// Where mapshot's camera stands when none is given: at a spawn point of the entity string.
#pragma once

#include <string>

#include "vok/math/Vector3f.h"

namespace mapshot {

struct Spawn {
    bool found = false;
    vok::math::Vector3f origin;  // world space
    float angle = 0;             // degrees, counter-clockwise from the map's +x axis seen from above
};

// The last "info_player_deathmatch" of the entity text (then the last "info_player_start").
// Read with the game's entity-string reader; malformed text ends the search quietly and what
// was read before counts.
Spawn findSpawn(const std::string& entities);

// The game's camera angles (pitch, yaw in 1/100 radian) that look along a map angle.
float yawForMapAngle(float degrees);

}  // namespace mapshot
