// The search-path generation: moves with every mount, unmount and change of order or mount
// point, stays with the files inside a mounted folder.
#include <gtest/gtest.h>
#include <physfs.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "vok/base/Searchpath.h"

namespace fs = std::filesystem;
using vok::base::searchPathGeneration;

// Runs real PhysicsFS steps in order and compares the generation after each step with the value
// before it.
TEST(Searchpath, GenerationMovesWhenTheSearchPathChangesOnly) {
    // The pid in the folder name keeps concurrent runs from sharing folders.
    const fs::path root = fs::temp_directory_path() / ("vok_searchpath_" + std::to_string(getpid()));
    fs::create_directories(root / "a");
    fs::create_directories(root / "b");
    const std::string a = (root / "a").string(), b = (root / "b").string();
    // Passes a null argv0 to PHYSFS_init. A zero return means failure.
    ASSERT_NE(PHYSFS_init(nullptr), 0);

    unsigned long g = searchPathGeneration();
    EXPECT_EQ(searchPathGeneration(), g) << "nothing changed";
    struct Step {
        const char* what;
        bool changes;
        // Each step returns false if its PhysicsFS call or file write fails, so the ASSERT stops
        // before a bad comparison.
        bool (*run)(const std::string& a, const std::string& b);
    } steps[] = {
        {"mount a", true, [](const std::string& a, const std::string&) { return PHYSFS_mount(a.c_str(), nullptr, 1) != 0; }},
        {"mount a again", false, [](const std::string& a, const std::string&) { return PHYSFS_mount(a.c_str(), nullptr, 1) != 0; }},
        {"a file added in a", false,
         [](const std::string& a, const std::string&) { return static_cast<bool>(std::ofstream(a + "/x.shader") << "x"); }},
        {"mount b after a", true, [](const std::string&, const std::string& b) { return PHYSFS_mount(b.c_str(), nullptr, 1) != 0; }},
        {"unmount b", true, [](const std::string&, const std::string& b) { return PHYSFS_unmount(b.c_str()) != 0; }},
        {"mount b before a", true, [](const std::string&, const std::string& b) { return PHYSFS_mount(b.c_str(), nullptr, 0) != 0; }},
        {"b at another mount point", true,
         [](const std::string&, const std::string& b) {
             // Moving b to another mount point needs an unmount and then a mount under "sub". The
             // last argument 0 puts b before a, as in the step before.
             return PHYSFS_unmount(b.c_str()) != 0 && PHYSFS_mount(b.c_str(), "sub", 0) != 0;
         }},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        ASSERT_TRUE(s.run(a, b));
        const unsigned long now = searchPathGeneration();
        // The generation must change exactly when the step is marked as changing the search path.
        EXPECT_EQ(now != g, s.changes);
        // Reading the generation does not advance it.
        EXPECT_EQ(searchPathGeneration(), now) << "a second look sees no change";
        g = now;
    }
    PHYSFS_deinit();
    // After PHYSFS_deinit the search path is empty, which counts as a change.
    EXPECT_NE(searchPathGeneration(), g) << "PhysicsFS shut down: the search path is empty";
    fs::remove_all(root);
}
