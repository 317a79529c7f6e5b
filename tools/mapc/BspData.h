// The records of an IBSP version 46 file as the compiler builds them, and their serialisation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/mapc/Geometry.h"

namespace mapc {

// Contents and surface flags of the shaders that the compiler knows.
enum : int {
    CONTENTS_SOLID = 0x1,
    CONTENTS_PLAYERCLIP = 0x10000,
    CONTENTS_TRIGGER = 0x40000000,
    SURF_SKY = 0x4,
    SURF_NODRAW = 0x80,
    SURF_NOLIGHTMAP = 0x400,
};

const int kLightmapSize = 128;  // pages are 128 x 128 RGB

struct BspShader {
    std::string name;  // at most 63 characters
    int flags = 0;
    int contents = 0;
};

struct BspNode {
    int plane = 0;
    int children[2] = {0, 0};  // front, back; negative: leaf -(c + 1)
    int mins[3] = {0, 0, 0}, maxs[3] = {0, 0, 0};
};

struct BspLeaf {
    int cluster = 0, area = 0;
    int mins[3] = {0, 0, 0}, maxs[3] = {0, 0, 0};
    int firstFace = 0, numFaces = 0, firstBrush = 0, numBrushes = 0;
};

struct BspModel {
    float mins[3] = {0, 0, 0}, maxs[3] = {0, 0, 0};
    int firstFace = 0, numFaces = 0, firstBrush = 0, numBrushes = 0;
};

struct BspBrush {
    int firstSide = 0, numSides = 0, shader = 0;
};

struct BspBrushSide {
    int plane = 0, shader = 0;
};

struct BspVertex {
    float position[3] = {0, 0, 0};
    float st[2] = {0, 0};
    float lightmap[2] = {0, 0};
    float normal[3] = {0, 0, 0};
    std::uint8_t color[4] = {255, 255, 255, 255};
};

struct BspFace {
    int shader = 0, effect = -1, type = 1;
    int firstVertex = 0, numVertices = 0, firstMeshvert = 0, numMeshverts = 0;
    int lmIndex = -1;                        // page, or -1 without a lightmap (sky)
    int lmStart[2] = {0, 0}, lmSize[2] = {0, 0};  // the lit texels, inside the one-texel border
    float lmOrigin[3] = {0, 0, 0};           // world point of texel lmStart
    float lmVecs[2][3] = {{0, 0, 0}, {0, 0, 0}};  // world step along the face per unit of s and t
    float normal[3] = {0, 0, 0};
    int patchSize[2] = {0, 0};
};

struct BspData {
    std::string entities;  // written with a terminating NUL
    std::vector<BspShader> shaders;
    std::vector<Plane> planes;
    std::vector<BspNode> nodes;
    std::vector<BspLeaf> leaves;
    std::vector<int> leafFaces;
    std::vector<int> leafBrushes;
    std::vector<BspModel> models;
    std::vector<BspBrush> brushes;
    std::vector<BspBrushSide> brushSides;
    std::vector<BspVertex> vertices;
    std::vector<int> meshverts;
    std::vector<BspFace> faces;
    std::vector<std::uint8_t> lightmaps;  // pages of 128 * 128 * 3 bytes
};

// The file: "IBSP", version 46, 17 lumps, each starting on a 4-byte boundary, little-endian.
std::vector<std::uint8_t> MAPC_WriteBsp(const BspData& data);

}  // namespace mapc
