// Reading and writing the configuration file.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "shell_test_util.h"

namespace fs = std::filesystem;

namespace {

class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        clearCvars();
        resetConsoleText();
        dir_ = fs::temp_directory_path() /
               ("velto_cfg_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const char* name) const { return (dir_ / name).string(); }

    void writeFile(const std::string& file, const std::string& bytes) const {
        std::ofstream out(file, std::ios::binary);
        out << bytes;
    }
    std::string readFile(const std::string& file) const {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The log text written while f runs.
    template <class F>
    std::string logOf(F f) const {
        vok::base::MemStreamable log;
        vok::base::logstream(log);
        f();
        vok::base::resetLogstream();
        return std::string(log.data().begin(), log.data().end());
    }

    fs::path dir_;
};

TEST_F(ConfigTest, ReadsLinesAndWritesThemBackInByteOrder) {
    const std::string file = path("user.cfg");
    writeFile(file,
              "fov 90\n"
              "  sensitivity\t3  extra tokens\r\n"
              "\n"
              "   \t \r\n"
              "nameonly\n"
              "dup 1\n"
              "dup 2\n"
              "_under x\n"
              "Upper y\n"
              "last 5");  // no final line feed
    ASSERT_TRUE(readCFGFile(file));
    EXPECT_EQ(cvar("fov"), "90");
    EXPECT_EQ(cvar("sensitivity"), "3");  // the carriage return is whitespace
    EXPECT_EQ(cvar("nameonly"), "");
    EXPECT_EQ(cvar("dup"), "2");
    EXPECT_EQ(cvar("last"), "5");

    C_ExecuteLine("nameonly");
    EXPECT_EQ(line(98), "nameonly is ");

    const std::string out = path("out.cfg");
    writeCFGFile(out);
    EXPECT_EQ(readFile(out),
              "Upper y\n"
              "_under x\n"
              "dup 2\n"
              "fov 90\n"
              "last 5\n"
              "nameonly \n"
              "sensitivity 3\n");

    // What was written reads back to the same table.
    ASSERT_TRUE(readCFGFile(out));
    writeCFGFile(file);
    EXPECT_EQ(readFile(file), readFile(out));
}

TEST_F(ConfigTest, MissingFileLogsEmptiesTableAndReturnsFalse) {
    C_ExecuteLine("stale 1");
    vok::base::MemStreamable log;
    vok::base::logstream(log);
    const std::string file = path("missing.cfg");
    const bool found = readCFGFile(file);
    vok::base::resetLogstream();

    EXPECT_FALSE(found);
    EXPECT_EQ(cvar("stale"), "<absent>");
    const auto& bytes = log.data();
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "readCFGFile: could not find " + file + "\n");

    // A directory is not a readable file either.
    EXPECT_FALSE(readCFGFile(dir_.string()));
}

TEST_F(ConfigTest, UnwritableFolderWritesNothingAndLogsWhy) {
    C_ExecuteLine("a 1");
    const std::string file = path("no/such/dir/user.cfg");
    const std::string log = logOf([&] { writeCFGFile(file); });
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(log, "writeCFGFile: ERROR: " + file + ": creating the new file failed (No such file or directory), the old file is kept\n");
}

// A write that fails half-way (a full disk; here the file-size limit) must not cost the old file.
TEST_F(ConfigTest, FailedWriteKeepsTheOldFileByteForByte) {
    const std::string file = path("user.cfg");
    const std::string old = "fov 90\nsensitivity 3\nname player\n";
    writeFile(file, old);
    for (int i = 0; i < 500; ++i) C_ExecuteLine("cvar" + std::to_string(i) + " " + std::string(40, 'v'));

    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 4096;
    void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string log = logOf([&] { writeCFGFile(file); });
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(readFile(file), old);
    EXPECT_EQ(log, "writeCFGFile: ERROR: " + file + ": writing failed (File too large), the old file is kept\n");
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++entries;
    EXPECT_EQ(entries, 1);  // the new file is gone

    // Without the limit the same write goes through whole.
    writeCFGFile(file);
    ASSERT_TRUE(readCFGFile(file));
    EXPECT_EQ(cvar("cvar499"), std::string(40, 'v'));
    EXPECT_EQ(cvar("fov"), "<absent>");
}

// A pipe in place of the file: a blocking open would hang the start and the exit.
TEST_F(ConfigTest, PipeAsConfigurationIsRefusedWithoutHanging) {
    alarm(30);  // a hang ends the test process
    const std::string file = path("user.cfg");
    ASSERT_EQ(mkfifo(file.c_str(), 0644), 0);
    bool found = true;
    std::string log = logOf([&] { found = readCFGFile(file); });
    EXPECT_FALSE(found);
    EXPECT_EQ(log, "Localfile::open: WARNING: " + file + ": not a regular file, refused\n"
                   "readCFGFile: could not find " + file + "\n");

    C_ExecuteLine("fov 90");
    log = logOf([&] { writeCFGFile(file); });
    EXPECT_EQ(log, "writeCFGFile: WARNING: " + file + ": not a regular file, refused\n");
    EXPECT_TRUE(fs::is_fifo(file));
    alarm(0);
}

TEST_F(ConfigTest, EmptyTableWritesEmptyFile) {
    const std::string file = path("empty.cfg");
    writeFile(file, "old contents\n");
    writeCFGFile(file);
    EXPECT_EQ(readFile(file), "");
}

TEST_F(ConfigTest, BinaryBytesLongLinesAndManyNamesLoad) {
    std::mt19937 rng(1234);
    std::string bytes;
    for (int i = 0; i < 200000; ++i) bytes.push_back(static_cast<char>(rng() & 0xff));
    bytes += "\nzero";
    bytes.push_back('\0');
    bytes += "name v";
    bytes.push_back('\0');
    bytes += "\n";
    bytes += "long " + std::string(3 << 20, 'x') + " " + std::string(1 << 20, 'y') + "\n";
    bytes += std::string(2 << 20, 'k') + "\n";
    for (int i = 0; i < 5000; ++i) bytes += "name" + std::to_string(i) + " " + std::to_string(i) + "\n";
    const std::string file = path("junk.cfg");
    writeFile(file, bytes);

    ASSERT_TRUE(readCFGFile(file));
    EXPECT_EQ(cvar("long"), std::string(3 << 20, 'x'));
    EXPECT_EQ(cvar(std::string(2 << 20, 'k').c_str()), "");
    EXPECT_EQ(cvar("name0"), "0");
    EXPECT_EQ(cvar("name4999"), "4999");
    // A zero byte is token content.
    vok::base::String value;
    ASSERT_TRUE(C_GetCvarString(std::string("zero\0name", 9), value));
    EXPECT_EQ(value.STLstring(), std::string("v\0", 2));

    // And it all survives a write and a second read.
    const std::string out = path("out.cfg");
    writeCFGFile(out);
    ASSERT_TRUE(readCFGFile(out));
    EXPECT_EQ(cvar("name2500"), "2500");
    EXPECT_EQ(cvar("long"), std::string(3 << 20, 'x'));
}

}  // namespace
