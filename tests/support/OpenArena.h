// The OpenArena archives of Debian's data packages (openarena-081-maps, openarena-081-textures,
// openarena-data): real maps and textures that no one here wrote, for tests and benchmarks.
#pragma once

#include <physfs.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace openarena {

inline const char* const kFolder = "/usr/share/games/openarena/baseoa";

// The folder's .pk3 archives sorted by name; empty when the packages are not installed.
inline std::vector<std::string> archives() {
    std::vector<std::string> paks;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(kFolder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".pk3") paks.push_back(it->path().string());
    std::sort(paks.begin(), paks.end());
    return paks;
}

// Appends every archive to the PhysicsFS search path (initialising PhysicsFS when needed), later
// archives first, so that a later archive's file replaces an earlier one's as the game orders
// them; what was on the path before stays in front. Mounts once per process; false when no
// archive could be mounted.
inline bool mount() {
    static int mounted = -1;
    if (mounted >= 0) return mounted > 0;
    if (!PHYSFS_isInit()) PHYSFS_init(nullptr);
    std::vector<std::string> paks = archives();
    mounted = 0;
    for (auto it = paks.rbegin(); it != paks.rend(); ++it)
        if (PHYSFS_mount(it->c_str(), nullptr, 1)) mounted = 1;
    return mounted > 0;
}

}  // namespace openarena
