/*
 * Turns compiled BspData into one file image in the q3 lump layout. Each lump is built as its own
 * byte vector, either converted field by field (shaders, planes) or copied raw from records whose
 * memory layout already matches the file. The lumps are then joined behind a header. The header
 * slot is filled with zeros first and written last, once every lump's offset and length are known.
 */
#include <algorithm>
#include <cstring>

#include "tools/mapc/BspData.h"

namespace mapc {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Records whose memory layout is the file's (little-endian, no padding).
template <class T>
void appendRecords(Bytes& lump, const std::vector<T>& records) {
    // Copies the raw bytes of the whole vector; an empty vector appends nothing, so that lump has
    // length zero.
    const std::uint8_t* p = reinterpret_cast<const std::uint8_t*>(records.data());
    lump.insert(lump.end(), p, p + records.size() * sizeof(T));
}

template <class T>
void appendRecord(Bytes& lump, const T& record) {
    const std::uint8_t* p = reinterpret_cast<const std::uint8_t*>(&record);
    lump.insert(lump.end(), p, p + sizeof record);
}

Bytes entitiesLump(const std::string& entities) {
    Bytes lump(entities.begin(), entities.end());
    // The trailing NUL byte is part of the lump and counts in its length.
    lump.push_back(0);
    return lump;
}

Bytes shadersLump(const std::vector<BspShader>& shaders) {
    Bytes lump;
    for (const BspShader& s : shaders) {
        // Zero-initialised so the name is NUL-padded; copying at most sizeof name - 1 bytes cuts a
        // long name short and keeps the last byte zero.
        q3::RawShader r{};
        std::memcpy(r.name, s.name.data(), std::min(s.name.size(), sizeof r.name - 1));
        r.flags = s.flags;
        r.contents = s.contents;
        appendRecord(lump, r);
    }
    return lump;
}

Bytes planesLump(const std::vector<Plane>& planes) {
    Bytes lump;
    for (const Plane& p : planes) {
        // Double-precision normals and distances are narrowed to float here.
        q3::RawPlane r{{static_cast<float>(p.normal.x), static_cast<float>(p.normal.y), static_cast<float>(p.normal.z)},
                       static_cast<float>(p.dist)};
        appendRecord(lump, r);
    }
    return lump;
}

// One cluster that sees itself.
Bytes visLump() {
    Bytes lump;
    appendRecord(lump, q3::RawVisHeader{1, 1});
    lump.push_back(0xFF);
    return lump;
}

}  // namespace

std::vector<std::uint8_t> MAPC_WriteBsp(const BspData& d) {
    Bytes lumps[q3::NUM_LUMPS];
    lumps[q3::LUMP_ENTITIES] = entitiesLump(d.entities);
    lumps[q3::LUMP_SHADERS] = shadersLump(d.shaders);
    lumps[q3::LUMP_PLANES] = planesLump(d.planes);
    appendRecords(lumps[q3::LUMP_NODES], d.nodes);
    appendRecords(lumps[q3::LUMP_LEAFS], d.leaves);
    appendRecords(lumps[q3::LUMP_LEAFFACES], d.leafFaces);
    appendRecords(lumps[q3::LUMP_LEAFBRUSHES], d.leafBrushes);
    appendRecords(lumps[q3::LUMP_MODELS], d.models);
    appendRecords(lumps[q3::LUMP_BRUSHES], d.brushes);
    appendRecords(lumps[q3::LUMP_BRUSHSIDES], d.brushSides);
    appendRecords(lumps[q3::LUMP_VERTEXES], d.vertices);
    appendRecords(lumps[q3::LUMP_MESHVERTS], d.meshverts);
    appendRecords(lumps[q3::LUMP_FACES], d.faces);
    appendRecords(lumps[q3::LUMP_LIGHTMAPS], d.lightmaps);
    lumps[q3::LUMP_VISDATA] = visLump();
    // Effects and light volumes stay empty.

    q3::Header header{};
    std::memcpy(header.magic, q3::MAGIC, sizeof header.magic);
    header.version = q3::VERSION;
    // Reserves the header's space with zeros; the real header is copied over it at the end,
    // because lump offsets are only known after the loop.
    Bytes file(sizeof header, 0);
    for (int i = 0; i < q3::NUM_LUMPS; ++i) {
        while (file.size() % 4) file.push_back(0);
        header.lumps[i] = {static_cast<std::int32_t>(file.size()), static_cast<std::int32_t>(lumps[i].size())};
        file.insert(file.end(), lumps[i].begin(), lumps[i].end());
    }
    while (file.size() % 4) file.push_back(0);
    std::memcpy(file.data(), &header, sizeof header);
    return file;
}

}  // namespace mapc
