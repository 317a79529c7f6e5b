// Reader of Quake III .map source text (classic brush format).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tools/mapc/Geometry.h"

namespace mapc {

struct MapSide {
    Vec3 points[3];
    std::string texture;      // as written, without "textures/"
    double shift[2] = {0, 0};
    double rotate = 0;
    double scale[2] = {0.5, 0.5};
    int contents = 0, flags = 0, value = 0;  // optional trailing numbers, 0 when absent
    int line = 0;
};

struct MapBrush {
    std::vector<MapSide> sides;
    int line = 0;  // line of the opening brace
};

struct MapEntity {
    std::vector<std::pair<std::string, std::string>> keys;  // in file order
    std::vector<MapBrush> brushes;
    int line = 0;

    // The first value of key, or null.
    const std::string* value(const std::string& key) const;
};

struct MapParseError {
    std::string message;
    int line = 0;
};

// Parses the whole text. On failure returns false with the error filled in; warnings (skipped
// patches) are appended either way.
bool MAPC_ParseMap(const std::string& text, std::vector<MapEntity>& entities, MapParseError& error,
                   std::vector<std::string>& warnings);

}  // namespace mapc
