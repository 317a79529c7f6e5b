// A small strict reader and checker of IBSP version 46 files, independent of the compiler.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bspcheck {

struct Shader { std::string name; int flags, contents; };
struct Plane { float n[3]; float d; };
struct Node { int plane, children[2], mins[3], maxs[3]; };
struct Leaf { int cluster, area, mins[3], maxs[3], firstFace, numFaces, firstBrush, numBrushes; };
struct Model { float mins[3], maxs[3]; int firstFace, numFaces, firstBrush, numBrushes; };
struct Brush { int firstSide, numSides, shader; };
struct Side { int plane, shader; };
struct Vertex { float pos[3], st[2], lm[2], n[3]; std::uint8_t color[4]; };
struct Face {
    int shader, effect, type, firstVertex, numVertices, firstMeshvert, numMeshverts, lmIndex;
    int lmStart[2], lmSize[2];
    float lmOrigin[3], lmVecs[2][3], normal[3];
    int size[2];
};

struct Bsp {
    std::string entities;  // without the terminating NUL
    std::vector<Shader> shaders;
    std::vector<Plane> planes;
    std::vector<Node> nodes;
    std::vector<Leaf> leaves;
    std::vector<int> leafFaces, leafBrushes, meshverts;
    std::vector<Model> models;
    std::vector<Brush> brushes;
    std::vector<Side> sides;
    std::vector<Vertex> vertices;
    std::vector<Face> faces;
    std::vector<std::uint8_t> lightmaps;
    int numEffects = 0, lightvolBytes = 0;
    int visVecs = 0, visSize = 0;
    std::vector<std::uint8_t> vis;
};

// Reads the header and the lumps; fails on any size, offset or alignment fault.
bool Read(const std::vector<std::uint8_t>& file, Bsp& out, std::string& error);

// Every index and range of the file; returns the faults found (empty when sound).
std::vector<std::string> Check(const Bsp& bsp);

// Leaf reached from node 0 for a point (front child when the point is on or in front of the plane).
int PointLeaf(const Bsp& bsp, const float p[3]);

// True when the point lies behind every side of the brush.
bool PointInBrush(const Bsp& bsp, int brush, const float p[3]);

}  // namespace bspcheck
