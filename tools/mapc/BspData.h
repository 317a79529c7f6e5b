// The lumps of an IBSP version 46 file as the compiler builds them, and their serialisation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/mapc/Geometry.h"
#include "vok/scene/Q3Format.h"

namespace mapc {

using vok::scene::CONTENTS_PLAYERCLIP;
using vok::scene::CONTENTS_SOLID;
using vok::scene::CONTENTS_TRIGGER;
using vok::scene::FACE_POLYGON;
using vok::scene::LIGHTMAP_NONE;
using vok::scene::SURF_NODRAW;
using vok::scene::SURF_NOLIGHTMAP;
using vok::scene::SURF_SKY;
namespace q3 = vok::scene::q3;

// The shader while the compiler collects it; the file record truncates the name to 63 characters.
struct BspShader {
    std::string name;
    int flags = 0;
    int contents = 0;
};

// The other records are the file's own. The compiler writes only polygon faces; a face's lightmap
// rectangle (lm_start, lm_size) is the lit texels inside a one-texel border, lm_origin the world
// point of texel lm_start, lm_vecs the world step along the face per unit of s and t.
using BspNode = q3::RawNode;
using BspLeaf = q3::RawLeaf;
using BspModel = q3::RawModel;
using BspBrush = q3::RawBrush;
using BspBrushSide = q3::RawBrushSide;
using BspVertex = q3::RawVertex;
using BspFace = q3::RawFace;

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
    std::vector<std::uint8_t> lightmaps;  // whole q3::RawLightmap pages
};

// The file: "IBSP", version 46, 17 lumps, each starting on a 4-byte boundary, little-endian.
std::vector<std::uint8_t> MAPC_WriteBsp(const BspData& data);

}  // namespace mapc
