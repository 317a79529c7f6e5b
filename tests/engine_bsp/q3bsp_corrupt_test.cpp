// Damaged copies of a real map: each one is either rejected or loads with every index in range.
#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <random>

#include "tests/support/BspTesting.h"
#include "tests/support/OpenArena.h"
#include "vok/scene/Q3BSP.h"

using vok::scene::Q3BSP;
using namespace bsptest;

namespace {

// Counts, across one test, how many damaged files loaded and how many were rejected.
struct Tally {
    int valid = 0, invalid = 0;
};

// Loads only the first size bytes of file. A map that loads must pass every checkMap range check,
// shown as an empty report; a rejected one must explain itself with a non-empty error.
void loadAndCheck(const std::vector<unsigned char>& file, std::size_t size, const std::string& what, Tally& tally) {
    Q3BSP map(file.data(), size, "corrupt.bsp", nullptr, nullptr, 1.0f);
    if (map.isValid()) {
        ++tally.valid;
        EXPECT_EQ(checkMap(map), "") << what;
    } else {
        ++tally.invalid;
        EXPECT_FALSE(map.error().empty()) << what;
    }
}

class CorruptMapTest : public ::testing::Test {
protected:
    void SetUp() override {
        openarena::mount();
        // The copy is edited in place by each test and every change is written back, so each
        // iteration starts from the installed map's bytes.
        original = readFile("maps/oa_dm1.bsp");
        ASSERT_GT(original.size(), 1000u) << "OpenArena maps are not installed";
        for (int i = 0; i < vok::scene::q3::NUM_LUMPS; ++i) {
            LumpEntry l = lump(original, i);
            // end ends up as the furthest byte that any lump in the header claims, so cutting the
            // file anywhere below it removes part of some lump.
            end = std::max<std::size_t>(end, static_cast<std::size_t>(l.offset) + l.length);
        }
    }
    std::vector<unsigned char> original;
    std::size_t end = 0;
    // A fixed seed makes every run pick the same cuts, fields and values, so a failure can be
    // reproduced.
    std::mt19937 rng{20240611u};
};

}  // namespace

TEST_F(CorruptMapTest, TruncatedFilesAreRejected) {
    Tally tally;
    std::uniform_int_distribution<std::size_t> cut(0, original.size() - 1);
    for (int i = 0; i < 100; ++i) {
        // The first four cuts are 0, 47, 94 and 141 bytes, all early in the file; the other 96
        // cuts are random.
        std::size_t n = i < 4 ? std::size_t{0} + i * 47 : cut(rng);
        loadAndCheck(original, n, "truncated at " + std::to_string(n), tally);
        // Only cuts below end must be rejected. Because tally.valid is cumulative, this check also
        // fails if any earlier load in the loop had succeeded.
        if (n < end) {
            EXPECT_EQ(tally.valid, 0) << "truncated at " << n;
        }
    }
}

TEST_F(CorruptMapTest, ChangedHeaderFieldsNeverBreakTheLoader) {
    Tally tally;
    // The version and every lump offset and length: the 4-byte fields after the magic.
    std::uniform_int_distribution<int> field(0, (sizeof(vok::scene::q3::Header) - 4) / 4 - 1);
    std::uniform_int_distribution<std::uint32_t> any;
    for (int i = 0; i < 100; ++i) {
        // file refers to the fixture's own buffer, not a copy; the put after the load restores the
        // old value before the next iteration.
        std::vector<unsigned char>& file = original;
        int f = field(rng);
        // Every third value is kept below the file size plus 64, so an offset or length often
        // looks plausible; the others cover the whole 32-bit range.
        std::uint32_t v = (i % 3 == 0) ? any(rng) % static_cast<std::uint32_t>(file.size() + 64) : any(rng);
        std::uint32_t old = get<std::uint32_t>(file, offsetof(vok::scene::q3::Header, version) + f * 4);
        put(file, offsetof(vok::scene::q3::Header, version) + f * 4, v);
        loadAndCheck(file, file.size(), "header field " + std::to_string(f) + " = " + std::to_string(v), tally);
        put(file, offsetof(vok::scene::q3::Header, version) + f * 4, old);
    }
    // More than half of the 100 header changes must end in rejection, not merely in a load that
    // passes the checks.
    EXPECT_GT(tally.invalid, 50);
}

TEST_F(CorruptMapTest, ChangedLumpFieldsNeverBreakTheLoader) {
    Tally tally;
    // Lump 0 is never picked, so only lumps from index 1 on are damaged.
    std::uniform_int_distribution<int> pickLump(1, vok::scene::q3::NUM_LUMPS - 1);
    std::uniform_int_distribution<std::uint32_t> any;
    std::uniform_int_distribution<int> small(-3, 3);
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), 3.0e38f};
    for (int i = 0; i < 200; ++i) {
        std::vector<unsigned char>& file = original;
        LumpEntry l = lump(file, pickLump(rng));
        // This skip is needed because the modulo below divides by length / 4, which would be zero
        // for a lump shorter than one word.
        if (l.length < 4) continue;
        // Picks a 4-byte-aligned word inside the lump, measured from the lump's offset.
        std::size_t at = l.offset + (any(rng) % static_cast<std::uint32_t>(l.length / 4)) * 4;
        std::int32_t old = get<std::int32_t>(file, at);
        // There are four kinds of damage: random bits; a shift of the old value by up to ±3003
        // (small times 1000 plus small); a NaN, an infinity or a huge float; and one of -1 to -4.
        switch (i % 4) {
            case 0: put(file, at, any(rng)); break;
            case 1: put(file, at, static_cast<std::uint32_t>(old) + static_cast<std::uint32_t>(small(rng) * 1000 + small(rng))); break;
            case 2: put(file, at, specials[any(rng) % 4]); break;
            default: put(file, at, static_cast<std::int32_t>(-1 - static_cast<int>(any(rng) % 4))); break;
        }
        loadAndCheck(file, file.size(), "word at " + std::to_string(at), tally);
        put(file, at, old);
    }
    // Many changes hit fields that are not indices (colours, texture coordinates, flags).
    EXPECT_GT(tally.valid, 0);
    // Both outcomes must occur, so the loader neither accepts all of this damage nor rejects all
    // of it.
    EXPECT_GT(tally.invalid, 0);
}
