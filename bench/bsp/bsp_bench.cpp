/*
 * Times map loading two ways, and the shader scan, all through PhysicsFS with the OpenArena
 * archives mounted. For the load benchmarks, argument 0 picks maps/oa_dm1.bsp and argument 1 picks
 * the largest .bsp under maps, found once by file length and kept in a function-local static. The
 * archive benchmark gives Q3BSP a path, so reading from the archive is timed. The memory benchmark
 * reads the whole file before its loop, so only parsing, converting and checking are timed.
 */
#include <benchmark/benchmark.h>

#include <physfs.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "vok/scene/Q3BSP.h"
#include "vok/scene/Q3Shaderlist.h"
#include "tests/support/OpenArena.h"

namespace {

void mount() {
    // PhysicsFS is set up once per process, so calls from the other benchmarks return here without
    // mounting again.
    if (PHYSFS_isInit()) return;
    PHYSFS_init(nullptr);
    openarena::mount();
}

PHYSFS_sint64 fileLength(const std::string& name) {
    PHYSFS_File* f = PHYSFS_openRead(name.c_str());
    // A file that cannot be opened gives -1, which is no larger than the starting bestSize in
    // largestMap, so such a file is never picked.
    if (!f) return -1;
    PHYSFS_sint64 n = PHYSFS_fileLength(f);
    PHYSFS_close(f);
    return n;
}

std::string largestMap() {
    std::string best;
    PHYSFS_sint64 bestSize = -1;
    char** list = PHYSFS_enumerateFiles("maps");
    for (char** f = list; f && *f; ++f) {
        std::string n = std::string("maps/") + *f;
        if (n.size() < 4 || n.compare(n.size() - 4, 4, ".bsp") != 0) continue;
        PHYSFS_sint64 len = fileLength(n);
        // The test is strictly greater, so among maps of equal length the first one listed is
        // kept.
        if (len > bestSize) {
            bestSize = len;
            best = n;
        }
    }
    PHYSFS_freeList(list);
    // Empty when maps holds no .bsp file.
    return best;
}

std::vector<unsigned char> readAll(const std::string& name) {
    std::vector<unsigned char> out;
    PHYSFS_File* f = PHYSFS_openRead(name.c_str());
    if (!f) return out;
    out.resize(static_cast<std::size_t>(PHYSFS_fileLength(f)));
    PHYSFS_readBytes(f, out.data(), out.size());
    PHYSFS_close(f);
    return out;
}

std::string mapName(int which) {
    mount();
    // The scan runs on the first call only, after mount, so it sees the archives.
    static const std::string largest = largestMap();
    return which == 0 ? std::string("maps/oa_dm1.bsp") : largest;
}

// The whole load: inflating the file from its archive, parsing, converting and checking.
void BM_LoadFromArchive(benchmark::State& state) {
    const std::string name = mapName(static_cast<int>(state.range(0)));
    state.SetLabel(name);
    for (auto _ : state) {
        vok::scene::Q3BSP map(name, nullptr, nullptr, 1.0f);
        if (!map.isValid()) state.SkipWithError("map is not valid");
        benchmark::DoNotOptimize(map.numFaces());
    }
}

// Parsing, converting and checking a file image already in memory.
void BM_LoadFromMemory(benchmark::State& state) {
    const std::string name = mapName(static_cast<int>(state.range(0)));
    const std::vector<unsigned char> file = readAll(name);
    state.SetLabel(name);
    for (auto _ : state) {
        vok::scene::Q3BSP map(file.data(), file.size(), name, nullptr, nullptr, 1.0f);
        if (!map.isValid()) state.SkipWithError("map is not valid");
        benchmark::DoNotOptimize(map.numFaces());
    }
    // Throughput is the file size times the iteration count: a 2 MB map loaded 50 times counts 100
    // MB.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(file.size()));
}

void BM_ScanForShaders(benchmark::State& state) {
    mount();
    for (auto _ : state) {
        vok::scene::Q3Shaderlist list;
        benchmark::DoNotOptimize(list.scanForShaders());
    }
}

}  // namespace

BENCHMARK(BM_LoadFromArchive)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadFromMemory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanForShaders)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
