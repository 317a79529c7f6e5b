/*
 * Checks String building from C strings, std::string and counted buffers. Also covered are
 * concatenation, comparison and use as a map key, and case-insensitive compare that folds only
 * ASCII letters. The StringUtil checks cover case folding, suffix tests, extension stripping, and
 * readStream stopping at a byte cap.
 */
#include <gtest/gtest.h>

#include <map>
#include <vector>
#include <string>

#include "vok/base/Streamable.h"
#include "vok/base/String.h"
#include "vok/base/StringUtil.h"

using vok::base::String;

TEST(String, BuildsAndConverts) {
    // A null pointer builds an empty String whose cstr() is "", not null.
    String fromNull(static_cast<const char*>(nullptr));
    EXPECT_TRUE(fromNull.empty());
    EXPECT_STREQ(fromNull.cstr(), "");

    String s("abc");
    std::string std = s;
    EXPECT_EQ(std, "abc");
    // Conversion from std::string keeps embedded zero bytes. The pointer-and-length form copies
    // only the first 4 characters.
    EXPECT_EQ(String(std::string("x\0y", 3)).length(), 3u);
    EXPECT_EQ(String("hello", 4), "hell");

    s = "maps/";
    s += "q3dm1";
    s += '.';
    s += String("bsp");
    EXPECT_EQ(s, "maps/q3dm1.bsp");
    EXPECT_EQ(s.STLstring(), "maps/q3dm1.bsp");
    // Assigning a null pointer empties the string.
    s = static_cast<const char*>(nullptr);
    EXPECT_TRUE(s.empty());
}

TEST(String, ConcatenationAndComparison) {
    String a("foo");
    EXPECT_EQ(a + "bar", "foobar");
    EXPECT_EQ("bar" + a, "barfoo");
    EXPECT_EQ(a + String("!"), "foo!");
    EXPECT_TRUE(a == "foo");
    EXPECT_TRUE("foo" == a);
    EXPECT_TRUE(a != "Foo");
    EXPECT_TRUE("fo" != a);
    EXPECT_TRUE(a != String("foo "));
    EXPECT_TRUE(String("a") < String("b"));

    // operator< is what lets String key a std::map, and "a" sorts before "b".
    std::map<String, int> table{{"b", 2}, {"a", 1}};
    EXPECT_EQ(table.begin()->second, 1);
}

TEST(String, CompareWithAndWithoutCase) {
    struct Case {
        const char* a;
        const char* b;
        bool sensitive;
        bool insensitive;
    };
    // Only A-Z and a-z are folded, so '[' must match itself, and the same-length pairs that differ
    // only outside letters stay unequal.
    const Case cases[] = {
        {"SPACE", "space", false, true},
        {"Enter", "enter", false, true},
        {"abc", "abc", true, true},
        {"abc", "abcd", false, false},
        {"", "", true, true},
        {"a[", "A[", false, true},
        {"@", "`", false, false},  // differ by 0x20 but are not letters
        {"\xC4", "\xE4", false, false},  // bytes outside ASCII compare exactly
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(String(c.a).compare(c.b), c.sensitive);
        EXPECT_EQ(String(c.a).compare(c.b, false), c.insensitive);
        EXPECT_EQ(String(c.a).compare(String(c.b), false), c.insensitive);
    }
    // A null argument compares as the empty string.
    EXPECT_FALSE(String("x").compare(static_cast<const char*>(nullptr), false));
    EXPECT_TRUE(String("").compare(static_cast<const char*>(nullptr)));
}

TEST(StringUtil, CaseAndExtensionHelpers) {
    using namespace vok::base;
    EXPECT_EQ(lowerCase("Textures/BASE_Wall.TGA\xC4"), "textures/base_wall.tga\xC4") << "only ASCII letters change";
    struct EndsCase { const char* text; const char* suffix; bool ends; };
    const EndsCase ends[] = {
        {"pak0.PK3", ".pk3", true}, {"pak0.pk3", ".PK3", true}, {"pk3", ".pk3", false},
        {".pk3", ".pk3", true},     {"a.pk3x", ".pk3", false},  {"", "", true},
    };
    for (const EndsCase& c : ends) EXPECT_EQ(endsWithNoCase(c.text, c.suffix), c.ends) << c.text << " " << c.suffix;
    struct StripCase { const char* name; const char* stripped; };
    // Only a dot after the last slash starts an extension, and it is cut from the last such dot.
    // "a.b/c" stays whole, and "dir/.hidden" loses everything after the slash.
    const StripCase strip[] = {
        {"textures/a/b.tga", "textures/a/b"}, {"textures/a.b/c", "textures/a.b/c"}, {"c.x.jpg", "c.x"},
        {"noext", "noext"},                   {"dir/.hidden", "dir/"},              {"", ""},
    };
    for (const StripCase& c : strip) EXPECT_EQ(stripExtension(c.name), c.stripped) << c.name;
}

// With a cap equal to the size, readStream reads everything and returns true. One byte less makes
// it return false, with the output shorter than the text.
TEST(StringUtil, ReadStreamStopsAtItsCap) {
    std::string text(200000, 'x');
    vok::base::MemStreamable in(text.data(), text.size());
    std::string all;
    EXPECT_TRUE(vok::base::readStream(in, text.size(), all));
    EXPECT_EQ(all, text);
    vok::base::MemStreamable again(text.data(), text.size());
    std::vector<unsigned char> capped;
    EXPECT_FALSE(vok::base::readStream(again, text.size() - 1, capped));
    EXPECT_LT(capped.size(), text.size());
}
