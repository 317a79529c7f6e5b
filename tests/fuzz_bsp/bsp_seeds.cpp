// Writes the smallest real maps of the installed OpenArena archives into a folder, as seeds
// for the map fuzzer: bsp_seeds OUTDIR [COUNT].
#include <physfs.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "tests/support/OpenArena.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bsp_seeds OUTDIR [COUNT]\n");
        return 2;
    }
    const fs::path out = argv[1];
    // Defaults to 3. A non-numeric COUNT parses as 0, so nothing is written and the exit code is
    // 1.
    const std::size_t count = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 3;
    PHYSFS_init(argv[0]);
    openarena::mount();
    std::vector<std::pair<PHYSFS_sint64, std::string>> maps;
    char** list = PHYSFS_enumerateFiles("maps");
    for (char** f = list; f && *f; ++f) {
        std::string name = std::string("maps/") + *f;
        // Keeps only names that end in ".bsp"; names shorter than 4 characters are skipped before
        // the suffix test.
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".bsp") != 0) continue;
        if (PHYSFS_File* file = PHYSFS_openRead(name.c_str())) {
            maps.emplace_back(PHYSFS_fileLength(file), name);
            PHYSFS_close(file);
        }
    }
    PHYSFS_freeList(list);
    // Pairs sort by length first and then by name, so the smallest maps come first.
    std::sort(maps.begin(), maps.end());
    std::error_code ec;
    fs::create_directories(out, ec);
    std::size_t written = 0;
    for (const auto& [size, name] : maps) {
        if (written == count) break;
        PHYSFS_File* file = PHYSFS_openRead(name.c_str());
        std::vector<char> bytes(static_cast<std::size_t>(size));
        // A file that cannot be opened, or a short read, is skipped and does not count toward
        // COUNT.
        bool ok = file && PHYSFS_readBytes(file, bytes.data(), bytes.size()) == size;
        if (file) PHYSFS_close(file);
        if (!ok) continue;
        // Only the file name is kept, so every seed lands directly in OUTDIR.
        std::ofstream(out / fs::path(name).filename(), std::ios::binary).write(bytes.data(), size);
        ++written;
    }
    PHYSFS_deinit();
    std::printf("bsp_seeds: %zu maps written to %s\n", written, out.c_str());
    // Exits with 0 only if at least one map was written, with 1 if none was, and with 2 for bad
    // usage.
    return written > 0 ? 0 : 1;
}
