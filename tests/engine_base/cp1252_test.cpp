// Windows-1252 and Unicode, both directions.
#include <gtest/gtest.h>

#include "vok/base/Cp1252.h"

using vok::base::cp1252ToUnicode;
using vok::base::unicodeToCp1252;

TEST(Cp1252, BytesAndCodePoints) {
    // ASCII and 0xA0 to 0xFF map to the same code point, while 0x80 to 0x9F hold other characters,
    // such as U+20AC at 0x80; each pair is checked in both directions.
    const struct { unsigned char byte; unsigned unicode; } cases[] = {
        {'a', 'a'},     {0x09, 0x09},   {0x7F, 0x7F},   {0x80, 0x20AC}, {0x82, 0x201A},
        {0x8A, 0x0160}, {0x9F, 0x0178}, {0xA0, 0xA0},   {0xB4, 0xB4},   {0xDF, 0xDF},
        {0xF6, 0xF6},   {0xFF, 0xFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.byte));
        EXPECT_EQ(cp1252ToUnicode(c.byte), c.unicode);
        EXPECT_EQ(unicodeToCp1252(c.unicode), c.byte);
    }
}

TEST(Cp1252, EveryAssignedByteRoundTrips) {
    int unassigned = 0;
    // Byte 0 is skipped because it maps to 0, the value that marks an unassigned byte;
    // Windows-1252 leaves exactly five bytes unassigned.
    for (unsigned b = 1; b < 256; ++b) {
        const unsigned u = cp1252ToUnicode(static_cast<unsigned char>(b));
        if (u == 0) {
            ++unassigned;
            continue;
        }
        EXPECT_EQ(unicodeToCp1252(u), b) << "byte " << b;
    }
    EXPECT_EQ(unassigned, 5);
}

TEST(Cp1252, CharactersOutsideTheCodePageHaveNoByte) {
    // A result of 0 means no byte: U+0080 and U+009F have none because the code page puts other
    // characters at those bytes, and values past the page or past Unicode give 0 too.
    for (unsigned u : {0x80u, 0x9Fu, 0x100u, 0x2D8u, 0x2C7u, 0x439u, 0x20ADu, 0x1F600u, 0xFFFFFFFFu})
        EXPECT_EQ(unicodeToCp1252(u), 0) << "U+" << std::hex << u;
}
