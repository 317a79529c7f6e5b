// mapc: compiles Quake III .map brush sources into IBSP version 46 maps.
// Cost: a compile holds the source text, the brushes and the whole output file in memory;
// lighting is one visibility test per texel, light and nearby solid brush.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mapc {

// Answers the pixel size of a texture by its shader name ("textures/base/floor"); returns false
// when the texture is unknown, and 64 x 64 is assumed.
using TextureSizeFn = std::function<bool(const std::string& shader, int& width, int& height)>;

struct CompileOptions {
    TextureSizeFn textureSize;   // optional
    double luxelSize = 16.0;     // world units per lightmap texel (doubled for faces too large for a page)
    bool shadows = true;         // brushes of the world cast shadows onto lightmaps
};

struct CompileStats {
    int entities = 0, shaders = 0, planes = 0, nodes = 0, leaves = 0, brushes = 0, brushSides = 0;
    int models = 0, faces = 0, vertices = 0, lightmaps = 0;
};

struct CompileResult {
    bool ok = false;
    std::vector<std::uint8_t> bsp;      // the file, when ok
    std::string error;                  // "line N: what" (or just "what") when not ok
    int errorLine = 0;                  // line of the .map source that the error names; 0 when none
    std::vector<std::string> warnings;  // "line N: what"
    CompileStats stats;
};

// Compiles .map source text. Never throws on bad input: failures come back in the result.
CompileResult MAPC_Compile(const std::string& mapText, const CompileOptions& options = {});

// Reads inPath, compiles it and writes outPath only when compilation succeeds. Errors and
// warnings are appended to log, one per line, prefixed with inPath.
bool MAPC_CompileFile(const std::string& inPath, const std::string& outPath,
                      const CompileOptions& options, std::string& log);

// A texture-size lookup that reads the headers of baseDir + "/" + shader + ".tga"/".jpg"/".png".
TextureSizeFn MAPC_TextureSizesFromDir(const std::string& baseDir);

}  // namespace mapc
