/*
 * Reports a counter that rises whenever the PhysicsFS search path changes, so callers can detect
 * remounts by comparing generations. Each call takes a snapshot of every mounted entry with its
 * mount point and compares it with the previous snapshot.
 */
#include "vok/base/Searchpath.h"

#include <physfs.h>

#include <string>
#include <vector>

namespace vok::base {

namespace {

std::vector<std::string> lastSearchPath;  // entry, '\n', mount point
unsigned long generation = 0;

std::vector<std::string> currentSearchPath() {
    std::vector<std::string> entries;
    // Before PhysicsFS is initialised the snapshot is empty, so going from mounted to
    // uninitialised also bumps the generation.
    if (!PHYSFS_isInit()) return entries;
    char** list = PHYSFS_getSearchPath();
    if (!list) return entries;
    for (char** e = list; *e; ++e) {
        const char* mountPoint = PHYSFS_getMountPoint(*e);
        entries.push_back(std::string(*e) + '\n' + (mountPoint ? mountPoint : ""));
    }
    PHYSFS_freeList(list);
    return entries;
}

}  // namespace

unsigned long searchPathGeneration() {
    std::vector<std::string> now = currentSearchPath();
    if (now != lastSearchPath) {
        lastSearchPath = std::move(now);
        ++generation;
    }
    return generation;
}

}  // namespace vok::base
