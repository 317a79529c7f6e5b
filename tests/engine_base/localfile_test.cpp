#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <physfs.h>

#include "vok/base/Localfile.h"

namespace fs = std::filesystem;
using vok::base::Localfile;
using vok::base::String;

namespace {

void writeFile(const fs::path& p, const std::string& text) {
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

std::string readText(Localfile& f) {
    String s;
    f.readStr(s, 0);
    return s.STLstring();
}

// Runs each test in a fresh working directory.
class LocalfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        old_ = fs::current_path();
        dir_ = fs::temp_directory_path() / ("vok_localfile_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "work");
        fs::current_path(dir_ / "work");
    }
    void TearDown() override {
        if (PHYSFS_isInit()) PHYSFS_deinit();
        fs::current_path(old_);
        fs::remove_all(dir_);
    }
    // Starts PhysicsFS with folder (outside the working directory) on the search path.
    void mountSearchPath(const fs::path& folder) {
        ASSERT_NE(PHYSFS_init(nullptr), 0);
        ASSERT_NE(PHYSFS_mount(folder.c_str(), nullptr, 1), 0) << PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode());
    }

    fs::path old_, dir_;
};

}  // namespace

TEST_F(LocalfileTest, WritesThenReadsFromWorkingDirectory) {
    {
        Localfile out("user.cfg", "wt");
        ASSERT_TRUE(out.streamIsOk());
        out.writeStr("fov 90\r\nsensitivity 1\n");
        char c;
        EXPECT_EQ(out.read(&c, 1), 0u);
    }
    Localfile in;
    ASSERT_TRUE(in.open("user.cfg", "rt"));  // text mode keeps the bytes as they are
    EXPECT_EQ(in.name(), "user.cfg");
    EXPECT_EQ(in.size(), 22u);
    std::string line;
    ASSERT_TRUE(in.readLine(line));
    EXPECT_EQ(line, "fov 90");
    EXPECT_EQ(in.tell(), 8u);
    EXPECT_FALSE(in.eof());
    EXPECT_EQ(in.write("x", 1), 0u);
    EXPECT_EQ(readText(in), "sensitivity 1\n");
    EXPECT_TRUE(in.eof());

    ASSERT_TRUE(in.seek(4));
    EXPECT_FALSE(in.eof());
    std::vector<unsigned char> rest = in.readAll();
    EXPECT_EQ(std::string(rest.begin(), rest.end()), "90\r\nsensitivity 1\n");
    EXPECT_FALSE(in.seek(23));

    // "wt" replaces the old contents.
    { Localfile out("user.cfg", "wb"); out.writeStr("x"); }
    Localfile again("user.cfg", "r");
    EXPECT_EQ(readText(again), "x");
}

TEST_F(LocalfileTest, MissingOrUnusableFilesAreNotOk) {
    fs::create_directories("maps");
    struct Case {
        const char* name;
        const char* mode;
    };
    const Case cases[] = {
        {"nothere.cfg", "rb"},
        {"maps", "rb"},             // a folder is not a file
        {"", "rb"},
        {"nothere/x.cfg", "wt"},    // folder missing
        {"user.cfg", "a"},          // unknown mode
        {"user.cfg", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Localfile f;
        EXPECT_FALSE(f.open(c.name, c.mode));
        EXPECT_FALSE(f.streamIsOk());
        char buf[8];
        EXPECT_EQ(f.read(buf, sizeof buf), 0u);
        EXPECT_EQ(f.write("x", 1), 0u);
        EXPECT_EQ(f.size(), 0u);
        EXPECT_TRUE(f.eof());
        f.close();
        f.close();
    }
    EXPECT_FALSE(fs::exists("user.cfg"));
}

TEST_F(LocalfileTest, FallsBackToSearchPath) {
    writeFile(dir_ / "base" / "maps" / "probe.txt", "from the search path\n");
    writeFile(dir_ / "base" / "both.txt", "search path");
    writeFile("both.txt", "working directory");

    // Before PhysicsFS starts only the working directory counts.
    EXPECT_FALSE(Localfile("maps/probe.txt", "rb").streamIsOk());
    mountSearchPath(dir_ / "base");

    for (const char* name : {"maps/probe.txt", "./maps/probe.txt", "maps\\probe.txt"}) {
        SCOPED_TRACE(name);
        Localfile f(name, "rb");
        ASSERT_TRUE(f.streamIsOk());
        EXPECT_EQ(f.size(), 21u);
        std::string line;
        ASSERT_TRUE(f.readLine(line));
        EXPECT_EQ(line, "from the search path");
        EXPECT_TRUE(f.eof());
        ASSERT_TRUE(f.seek(9));
        EXPECT_EQ(f.tell(), 9u);
        EXPECT_EQ(readText(f), "search path\n");
        EXPECT_FALSE(f.seek(22));
        f.close();
        EXPECT_FALSE(f.streamIsOk());
    }

    Localfile both("both.txt", "rt");
    EXPECT_EQ(readText(both), "working directory");
    EXPECT_FALSE(Localfile("maps/other.txt", "rb").streamIsOk());
}

TEST_F(LocalfileTest, ReadsFromPk3Archive) {
    const fs::path pak = "/usr/share/games/openarena/baseoa/pak0.pk3";
    if (!fs::exists(pak)) GTEST_SKIP() << "OpenArena data not installed";
    mountSearchPath(pak);
    Localfile f("scripts/shaderlist.txt", "rb");
    ASSERT_TRUE(f.streamIsOk());
    EXPECT_EQ(f.size(), 183u);
    std::vector<unsigned char> all = f.readAll();
    EXPECT_EQ(all.size(), 183u);
    ASSERT_TRUE(f.seek(0));
    EXPECT_EQ(f.readAll(), all);
}
