#include "vok/base/Cp1252.h"

#include <cstdint>

namespace vok::base {

namespace {

// Unicode code points of the bytes 0x80 to 0x9F (0: unassigned).
constexpr std::uint16_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

}  // namespace

unsigned cp1252ToUnicode(unsigned char byte) {
    if (byte >= 0x80 && byte < 0xA0) return kHigh[byte - 0x80];
    return byte;
}

unsigned char unicodeToCp1252(unsigned codePoint) {
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) return static_cast<unsigned char>(codePoint);
    if (codePoint < 0x100) return 0;  // C1 controls: those bytes stand for other characters here
    for (unsigned i = 0; i < 32; ++i)
        if (kHigh[i] == codePoint) return static_cast<unsigned char>(0x80 + i);
    return 0;
}

}  // namespace vok::base
