/*
 * Checks Dynobject, which loads a shared library by name and looks up symbols in it. A failed load
 * leaves isLoaded false, an empty path and a null result for every lookup, while a loaded library
 * reports the path it was found at. A bare name is also sought in the program's own folder, which
 * programFolder returns without a trailing slash.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "vok/base/Dynobject.h"

using vok::base::Dynobject;

TEST(Dynobject, MissingLibraryOrSymbolGivesNull) {
    // Null, empty, relative and absolute missing paths all fail alike.
    for (const char* name : {"no_such_plugin.so", "/nonexistent/dir/x.so", "", static_cast<const char*>(nullptr)}) {
        Dynobject lib(name);
        EXPECT_FALSE(lib.isLoaded());
        EXPECT_TRUE(lib.path().empty());
        EXPECT_EQ(lib.function("createVideodeviceInstance"), nullptr);
    }
    // The process id keeps parallel runs from sharing the junk file, which holds text rather than
    // a library and so must fail to load.
    const auto junk = std::filesystem::temp_directory_path() / ("vok_junk_" + std::to_string(getpid()) + ".so");
    std::ofstream(junk) << "not a library";
    {
        Dynobject broken(junk.c_str());
        EXPECT_FALSE(broken.isLoaded());
        EXPECT_EQ(broken.function("x"), nullptr);
    }
    std::filesystem::remove(junk);

    Dynobject libm("libm.so.6");
    ASSERT_TRUE(libm.isLoaded());
    // A loaded library still gives null for an unknown or null symbol name.
    EXPECT_EQ(libm.function("no_such_symbol"), nullptr);
    EXPECT_EQ(libm.function(nullptr), nullptr);
}

TEST(Dynobject, LoadsSystemLibraryAndCallsIt) {
    Dynobject libm("libm.so.6");
    auto cosine = reinterpret_cast<double (*)(double)>(libm.function("cos"));
    ASSERT_NE(cosine, nullptr);
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
    EXPECT_FALSE(libm.path().empty());
}

TEST(Dynobject, BareNameIsFoundInProgramFolder) {
    // The probe library lies beside the test program only, off the loader's search path.
    Dynobject probe("engine_base_probe.so");
    ASSERT_TRUE(probe.isLoaded());
    auto fn = reinterpret_cast<int (*)()>(probe.function("engineBaseProbe"));
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(fn(), 42);
    EXPECT_EQ(std::filesystem::path(probe.path().STLstring()).parent_path(),
              std::filesystem::path(vok::base::programFolder().STLstring()));

    // The folder holds the probe library, so a bare name resolves there.
    const std::string folder = vok::base::programFolder().STLstring();
    ASSERT_FALSE(folder.empty());
    EXPECT_NE(folder.back(), '/');
    EXPECT_TRUE(std::filesystem::exists(folder + "/engine_base_probe.so"));
}
