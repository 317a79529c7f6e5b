#include <gtest/gtest.h>

#include <map>
#include <string>

#include "vok/base/String.h"

using vok::base::String;

TEST(String, BuildsAndConverts) {
    String fromNull(static_cast<const char*>(nullptr));
    EXPECT_TRUE(fromNull.empty());
    EXPECT_STREQ(fromNull.cstr(), "");

    String s("abc");
    std::string std = s;
    EXPECT_EQ(std, "abc");
    EXPECT_EQ(String(std::string("x\0y", 3)).length(), 3u);
    EXPECT_EQ(String("hello", 4), "hell");

    s = "maps/";
    s += "q3dm1";
    s += '.';
    s += String("bsp");
    EXPECT_EQ(s, "maps/q3dm1.bsp");
    EXPECT_EQ(s.STLstring(), "maps/q3dm1.bsp");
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
    EXPECT_FALSE(String("x").compare(static_cast<const char*>(nullptr), false));
    EXPECT_TRUE(String("").compare(static_cast<const char*>(nullptr)));
}
