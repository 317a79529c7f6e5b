// The Quake III map file (IBSP version 46) as it lies on disk: the header, the lump numbers,
// the raw records and their sizes, the contents and surface flags. The loader (Q3BSP), the map
// compiler and the tests all read and write the format through these definitions.
//
// Every record is little-endian with 4-byte fields and no padding, so a record is read with one
// memcpy on this platform. The header holds NUM_LUMPS {offset, length} pairs after the magic and
// the version; a lump's length is a whole number of its records. Plain data only: no cost.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vok::scene {

// Contents and surface flags that the engine, the game and the compiler look at.
enum : int {
    CONTENTS_SOLID = 0x1,
    CONTENTS_LAVA = 0x8,
    CONTENTS_SLIME = 0x10,
    CONTENTS_WATER = 0x20,
    CONTENTS_FOG = 0x40,
    CONTENTS_PLAYERCLIP = 0x10000,
    CONTENTS_TRIGGER = 0x40000000,
};
enum : int {
    SURF_SKY = 0x4,
    SURF_NODRAW = 0x80,
    SURF_NOLIGHTMAP = 0x400,
};

// Face types.
enum : int { FACE_POLYGON = 1, FACE_PATCH = 2, FACE_MESH = 3, FACE_BILLBOARD = 4 };

// Face lightmap indices below 0 name no lightmap image: -1 none, -2 white, -3 lit by vertex
// colours, -4 2D. Nothing below LIGHTMAP_SPECIAL_MIN occurs in a valid map.
enum : int { LIGHTMAP_NONE = -1, LIGHTMAP_WHITE = -2, LIGHTMAP_BY_VERTEX = -3, LIGHTMAP_2D = -4,
             LIGHTMAP_SPECIAL_MIN = -4 };

namespace q3 {

constexpr char MAGIC[4] = {'I', 'B', 'S', 'P'};
constexpr std::int32_t VERSION = 46;

enum Lump : int {
    LUMP_ENTITIES, LUMP_SHADERS, LUMP_PLANES, LUMP_NODES, LUMP_LEAFS, LUMP_LEAFFACES,
    LUMP_LEAFBRUSHES, LUMP_MODELS, LUMP_BRUSHES, LUMP_BRUSHSIDES, LUMP_VERTEXES, LUMP_MESHVERTS,
    LUMP_EFFECTS, LUMP_FACES, LUMP_LIGHTMAPS, LUMP_LIGHTVOLS, LUMP_VISDATA, NUM_LUMPS
};

struct LumpEntry { std::int32_t offset, length; };
struct Header {
    char magic[4];
    std::int32_t version;
    LumpEntry lumps[NUM_LUMPS];
};

// Lightmap pages are LIGHTMAP_SIZE x LIGHTMAP_SIZE RGB texels.
constexpr int LIGHTMAP_SIZE = 128;

// Shader names are zero-padded, and not always zero-terminated in the file.
struct RawShader { char name[64]; std::int32_t flags, contents; };
struct RawPlane { float normal[3]; float dist; };
// children >= 0: node; < 0: leaf -(c + 1).
struct RawNode { std::int32_t plane, children[2], mins[3], maxs[3]; };
struct RawLeaf {
    std::int32_t cluster, area, mins[3], maxs[3];
    std::int32_t leafface, n_leaffaces, leafbrush, n_leafbrushes;
};
struct RawModel { float mins[3], maxs[3]; std::int32_t face, n_faces, brush, n_brushes; };
struct RawBrush { std::int32_t brushside, n_brushsides, texture; };
struct RawBrushSide { std::int32_t plane, texture; };
// texcoord[0] surface, [1] lightmap.
struct RawVertex { float position[3], texcoord[2][2], normal[3]; unsigned char color[4]; };
struct RawEffect { char name[64]; std::int32_t brush, unknown; };
struct RawFace {
    std::int32_t texture, effect, type, vertex, n_vertexes, meshvert, n_meshverts, lm_index;
    std::int32_t lm_start[2], lm_size[2];
    float lm_origin[3], lm_vecs[2][3], normal[3];
    std::int32_t size[2];  // patch control-point grid
};
struct RawLightmap { unsigned char map[LIGHTMAP_SIZE][LIGHTMAP_SIZE][3]; };
struct RawLightvol { unsigned char ambient[3], directional[3], dir[2]; };
// The visdata lump: this header, then n_vecs rows of sz_vecs bytes.
struct RawVisHeader { std::int32_t n_vecs, sz_vecs; };

// The record size of each lump (1 for the byte lumps: entities and visdata).
constexpr std::size_t recordSize[NUM_LUMPS] = {
    1, sizeof(RawShader), sizeof(RawPlane), sizeof(RawNode), sizeof(RawLeaf), sizeof(std::int32_t),
    sizeof(std::int32_t), sizeof(RawModel), sizeof(RawBrush), sizeof(RawBrushSide), sizeof(RawVertex),
    sizeof(std::int32_t), sizeof(RawEffect), sizeof(RawFace), sizeof(RawLightmap), sizeof(RawLightvol), 1};

constexpr const char* lumpName[NUM_LUMPS] = {
    "entities", "shaders", "planes", "nodes", "leafs", "leaffaces", "leafbrushes", "models",
    "brushes", "brushsides", "vertexes", "meshverts", "effects", "faces", "lightmaps",
    "lightvols", "visdata"};

static_assert(sizeof(Header) == 8 + NUM_LUMPS * 8 && sizeof(RawShader) == 72 && sizeof(RawPlane) == 16 &&
                  sizeof(RawNode) == 36 && sizeof(RawLeaf) == 48 && sizeof(RawModel) == 40 &&
                  sizeof(RawBrush) == 12 && sizeof(RawBrushSide) == 8 && sizeof(RawVertex) == 44 &&
                  sizeof(RawEffect) == 72 && sizeof(RawFace) == 104 &&
                  sizeof(RawLightmap) == LIGHTMAP_SIZE * LIGHTMAP_SIZE * 3 && sizeof(RawLightvol) == 8 &&
                  sizeof(RawVisHeader) == 8,
              "records have the file's layout");

}  // namespace q3
}  // namespace vok::scene
