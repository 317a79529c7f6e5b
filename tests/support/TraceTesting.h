// Shared pieces of the trace, physics and player tests: maps compiled by mapc and loaded from
// memory, map-to-world points, and frame times set for the game's clock.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/g_local.h"
#include "tools/mapc/mapc.h"
#include "vok/base/Timer.h"
#include "vok/math/Vector3f.h"
#include "vok/scene/Q3BSP.h"
#include "tests/support/GameClock.h"

namespace tracetest {

using ::setFrameTimes;

// A point of the .map source (z up) in world space (y up).
inline vok::math::Vector3f W(float x, float y, float z) { return {-x, z, -y}; }

inline std::vector<std::uint8_t> compileBytes(const std::string& text) {
    mapc::CompileResult r = mapc::MAPC_Compile(text);
    EXPECT_TRUE(r.ok) << r.error;
    return r.bsp;
}

inline std::unique_ptr<vok::scene::Q3BSP> loadBytes(const std::vector<std::uint8_t>& bytes) {
    auto map = std::make_unique<vok::scene::Q3BSP>(bytes.data(), bytes.size(), "maps/test.bsp", nullptr, nullptr, 1.0f);
    EXPECT_TRUE(map->isValid()) << map->error().STLstring();
    return map;
}

inline std::unique_ptr<vok::scene::Q3BSP> compileMap(const std::string& text) { return loadBytes(compileBytes(text)); }

// A vector as text, for messages.
inline std::string str(const vok::math::Vector3f& v) {
    return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ")";
}

}  // namespace tracetest
