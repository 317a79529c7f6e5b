// Shared helpers of the map loader tests: every OpenArena map one archive at a time, raw
// map images and an independent check of a loaded map's indices.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "vok/scene/Q3BSP.h"

namespace bsptest {

// Calls visit with "archive.pk3:maps/x.bsp" for every map of every OpenArena archive, also
// those that a later archive replaces, while that archive alone is on the search path (so
// "maps/x.bsp" opens that archive's copy). Returns the number of maps visited.
int forEachArchiveMap(const std::function<void(const std::string&)>& visit);

// The whole file from the search path; empty when missing.
std::vector<unsigned char> readFile(const std::string& name);

// Raw view of a map image's header.
using vok::scene::q3::LumpEntry;
LumpEntry lump(const std::vector<unsigned char>& file, int index);
void setLump(std::vector<unsigned char>& file, int index, LumpEntry l);

// Byte position of record i of a lump plus field, an offsetof in the lump's record type.
std::size_t recordAt(const std::vector<unsigned char>& file, int lump, int i, std::size_t field = 0);

template <class T>
T get(const std::vector<unsigned char>& file, std::size_t at) {
    T v;
    std::memcpy(&v, file.data() + at, sizeof v);
    return v;
}
template <class T>
void put(std::vector<unsigned char>& file, std::size_t at, T v) {
    std::memcpy(file.data() + at, &v, sizeof v);
}
// Record i of a lump, as stored.
template <class Raw>
Raw record(const std::vector<unsigned char>& file, int lumpIndex, int i) {
    return get<Raw>(file, recordAt(file, lumpIndex, i));
}

// The first problem found in a loaded map's indices and floats, or empty when none.
std::string checkMap(const vok::scene::Q3BSP& map);

}  // namespace bsptest
