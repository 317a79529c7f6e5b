/*
 * These tests parse shader scripts with Q3Shaderlist and check what each entry records: its
 * texture, whether it is translucent, sky, nodraw, two-sided or alpha-tested, and how lookups
 * match names. The fixture script is read straight from disk as text. The last test mounts
 * OpenArena and the fixture directory through PhysicsFS and scans the whole search path. Malformed
 * text must give warnings and at most one entry.
 */
#include <gtest/gtest.h>

#include <physfs.h>

#include "tests/support/BspTesting.h"
#include "tests/support/OpenArena.h"
#include "vok/base/Localfile.h"
#include "vok/base/Log.h"
#include "vok/base/Streamable.h"
#include "vok/scene/Q3Shaderlist.h"

using vok::scene::Q3ShaderInfo;
using vok::scene::Q3Shaderlist;

namespace {

std::string fixtureText() {
    // Opens the fixture in binary mode and reads it whole, so the parser sees the bytes exactly as
    // stored.
    vok::base::Localfile f(std::string(BSP_FIXTURES) + "/scripts/velto_fixture.shader", "rb");
    std::vector<unsigned char> bytes = f.readAll();
    return std::string(bytes.begin(), bytes.end());
}

struct LogCapture {
    vok::base::MemStreamable mem;
    LogCapture() { vok::base::logstream(mem); }
    ~LogCapture() { vok::base::resetLogstream(); }
    // Only the log text is needed here; the messages are searched, not counted.
    std::string text() const { return std::string(mem.data().begin(), mem.data().end()); }
};

}  // namespace

TEST(Q3Shaderlist, TellsTheKindsOfShaderApart) {
    Q3Shaderlist list;
    LogCapture log;
    std::string text = fixtureText();
    ASSERT_FALSE(text.empty());
    // parse returns the number of shaders it added, which is 8 for this fixture.
    EXPECT_EQ(list.parse(text, "velto_fixture.shader"), 8u);

    struct Expect {
        const char* name;
        const char* texture;
        bool translucent, sky, nodraw;
    } cases[] = {
        {"textures/vtest/sky", "textures/vtest/sky_editor.tga", false, true, false},
        {"textures/vtest/clip", "textures/common/clip.tga", false, false, true},
        {"textures/vtest/glass", "textures/vtest/glass_env.tga", true, false, false},
        {"textures/vtest/water", "textures/vtest/water.jpg", true, false, false},
        {"textures/vtest/wall", "textures/vtest/wall.tga", false, false, false},
        {"textures/vtest/grate", "textures/vtest/grate.tga", false, false, false},
        {"textures/vtest/anim", "textures/vtest/anim1.tga", false, false, false},
        {"textures/vtest/after_broken", "textures/vtest/after.tga", false, false, false},
    };
    for (const Expect& e : cases) {
        const Q3ShaderInfo* s = list.find(e.name);
        ASSERT_NE(s, nullptr) << e.name;
        EXPECT_EQ(s->texture.STLstring(), e.texture) << e.name;
        EXPECT_EQ(s->translucent, e.translucent) << e.name;
        EXPECT_EQ(s->sky, e.sky) << e.name;
        EXPECT_EQ(s->nodraw, e.nodraw) << e.name;
    }
    // Glass is two-sided and the grate is alpha-tested, in addition to what the table checks.
    EXPECT_TRUE(list.find("textures/vtest/glass")->twoSided);
    EXPECT_TRUE(list.find("textures/vtest/grate")->alphaTested);

    // Names match in any case and with or without an extension.
    EXPECT_NE(list.find("TEXTURES/VTEST/WALL.jpg"), nullptr);
    // Backslashes match forward slashes.
    EXPECT_NE(list.find("textures\\vtest\\water"), nullptr);
    // No script: the renderer uses the name's own image.
    EXPECT_EQ(list.find("textures/vtest/plain"), nullptr);

    // The malformed ones are skipped with a warning each.
    EXPECT_EQ(list.find("textures/vtest/broken"), nullptr);
    // Truncated is the script that runs into the end of the file; like broken, it leaves no entry.
    EXPECT_EQ(list.find("textures/vtest/truncated"), nullptr);
    std::string warnings = log.text();
    EXPECT_NE(warnings.find("Q3Shaderlist: WARNING: velto_fixture.shader:"), std::string::npos) << warnings;
    EXPECT_NE(warnings.find("broken: braces nested too deep"), std::string::npos) << warnings;
    EXPECT_NE(warnings.find("unexpected '}'"), std::string::npos) << warnings;
    EXPECT_NE(warnings.find("truncated: unexpected end of file"), std::string::npos) << warnings;
}

TEST(Q3Shaderlist, FirstDefinitionWins) {
    Q3Shaderlist list;
    // The two names differ only in case, so they are one shader; parse adds only the first and
    // returns 1.
    EXPECT_EQ(list.parse("a/b { { map one.tga } }\nA/B { { map two.tga } }\n", "t"), 1u);
    EXPECT_EQ(list.find("a/b")->texture.STLstring(), "one.tga");
}

TEST(Q3Shaderlist, MalformedTextNeverBreaksTheParser) {
    const char* texts[] = {
        "",
        "{",
        "}}}}",
        "name",
        "name {",
        "name { {",
        "name { { map",
        "name { \"unterminated quote",
        "name { /* unterminated comment",
        "name { // comment to the end",
        "{ { { } } } good { { map ok.tga } }",
        "name map x.tga good { }",
        "\"\" { { map \"\" } }",
    };
    // Each text gets a fresh list, so one text's entry cannot hide another text's problem.
    for (const char* t : texts) {
        Q3Shaderlist list;
        list.parse(t, "t");
        EXPECT_LE(list.size(), 1u) << t;
    }
    Q3Shaderlist list;
    // The nameless nested braces are skipped, and parsing resumes at the name that follows them.
    list.parse("{ { { } } } good { { map ok.tga } }", "t");
    ASSERT_NE(list.find("good"), nullptr);
    EXPECT_EQ(list.find("good")->texture.STLstring(), "ok.tga");
}

TEST(Q3Shaderlist, ScansTheSearchPath) {
    ASSERT_TRUE(openarena::mount());
    // Mounts the fixture directory next to OpenArena so that the scan finds both sets of scripts.
    ASSERT_TRUE(PHYSFS_mount(BSP_FIXTURES, nullptr, 0));
    Q3Shaderlist list;
    std::size_t n = list.scanForShaders();
    // Unmounts the fixtures straight after the scan so that later tests see only what they mount
    // themselves.
    PHYSFS_unmount(BSP_FIXTURES);
    // The return value equals the list size because the list was empty before the scan.
    EXPECT_EQ(n, list.size());
    EXPECT_GT(n, 500u);
    ASSERT_NE(list.find("textures/vtest/sky"), nullptr);
    EXPECT_TRUE(list.find("textures/vtest/sky")->sky);
    // OpenArena's own scripts: its caulk is nodraw.
    const Q3ShaderInfo* caulk = list.find("textures/common/caulk");
    ASSERT_NE(caulk, nullptr);
    EXPECT_TRUE(caulk->nodraw);
}
