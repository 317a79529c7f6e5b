// Compiled maps as the engine's loader reads them, and the checks of a compiled file that the
// loader does not make (it already guarantees every index and range, see Q3BSP.h).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/mapc/mapc.h"
#include "vok/scene/Q3BSP.h"

namespace bspcheck {

using vok::math::Vector3f;
using vok::scene::Q3BSP;

// A compiled file and the engine's map of it (scale 1).
struct Compiled {
    std::vector<std::uint8_t> file;
    std::unique_ptr<Q3BSP> map;
    const Q3BSP* operator->() const { return map.get(); }
};
Compiled Load(std::vector<std::uint8_t> file);

// The compiler's axes of a world-space vector, and back: map (x, y, z) is world (-x, z, -y).
std::array<float, 3> ToMap(const Vector3f& world);
Vector3f ToWorld(const std::array<float, 3>& map);

// What the loader does not look for: lump alignment, the entity string's one NUL, the exact
// size of the visibility data, planes in opposite unit-length pairs, bounds stored min <= max,
// one parent for every node but the root and for every leaf, and the compiler's own faces
// (polygon fans without effects, lightmap rectangles inside their page with the border).
std::vector<std::string> Check(const Compiled& c);

// Leaf reached from node 0 for a world point (front child when on or in front of the plane).
int PointLeaf(const Q3BSP& map, const Vector3f& p);

// True when the world point lies behind every side of the brush.
bool PointInBrush(const Q3BSP& map, int brush, const Vector3f& p);

// Compiles and loads through the engine; fails the test when either step fails.
inline Compiled CompileAndLoad(const std::string& text, const mapc::CompileOptions& options = {}) {
    mapc::CompileResult r = mapc::MAPC_Compile(text, options);
    if (!r.ok) ADD_FAILURE() << "compile failed: " << r.error;
    bspcheck::Compiled c = Load(std::move(r.bsp));
    if (r.ok && !c->isValid()) ADD_FAILURE() << "load failed: " << c->error().STLstring();
    return c;
}

}  // namespace bspcheck
