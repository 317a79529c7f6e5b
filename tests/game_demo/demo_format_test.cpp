// The demo file's records: what a tick writes, what the reader applies, skips and stops at.
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "demo_fixture.h"
#include "shell/cmd.h"
#include "vok/scene/Q3BSP.h"

namespace demotest {
namespace {

// Every format test starts on the room map, so slots 0, 2 and 3 hold entities.
class DemoFormatTest : public DemoTest {
protected:
    void SetUp() override {
        DemoTest::SetUp();
        C_ExecuteLine("map room");
        ASSERT_NE(worldBsp, nullptr);
        ASSERT_TRUE(worldBsp->isValid());
    }
};

// Splitting on any whitespace checks the record's numbers without depending on whether spaces or
// newlines separate them.
std::vector<std::string> tokens(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string t; in >> t;) out.push_back(t);
    return out;
}

// The demo time is (tickCount - startMark) / ticksPerSecond * 10000: 16,700,000 ticks at 1e9 per
// second is 0.0167 s, so 167.
TEST(DemoTime, CountsTenThousandthsOfASecondSinceTheStartMark) {
    // demoTimer is global; it is saved and restored so later tests see the real clock.
    vok::base::Timer saved = demoTimer;
    demoTimer.ticksPerSecond = 1'000'000'000;
    demoTimer.startMark = 5'000'000'000;
    demoTimer.tickCount = 5'016'700'000;  // 16.7 ms later
    EXPECT_DOUBLE_EQ(G_DemoTime(), 167.0);
    demoTimer.tickCount = 5'016'749'000;
    EXPECT_DOUBLE_EQ(G_DemoTime(), 167.49);  // untruncated; the writer truncates
    demoTimer = saved;
}

// The record writer formats the numbers with std::to_chars; its text must stay what
// Entity::writeState writes on a standard stream (the default float format, six significant
// digits).
TEST(DemoRecordText, NumbersAreWrittenAsTheStandardStreamWritesThem) {
    // Expected texts follow six significant digits: 1234567 needs seven, so it becomes
    // 1.23457e+06, and 999999.5 rounds up to 1e+06.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float v;
        const char* text;
    } cases[] = {
        {0.0f, "0"}, {-0.0f, "-0"}, {1e-5f, "1e-05"}, {0.0001f, "0.0001"}, {9.999995e-5f, "9.99999e-05"},
        {9.999996e-5f, "0.0001"}, {123456.0f, "123456"}, {1234567.0f, "1.23457e+06"}, {999999.0f, "999999"},
        {999999.5f, "1e+06"}, {99999.94f, "99999.9"}, {99999.97f, "100000"}, {0.1f, "0.1"},
        {-2400.002f, "-2400"}, {-2400.02f, "-2400.02"}, {1e20f, "1e+20"}, {24.5f, "24.5"},
        {3.14159265f, "3.14159"}, {0.000123456789f, "0.000123457"}, {1.5f, "1.5"}, {2.5f, "2.5"},
        {0.03125f, "0.03125"}, {1.0000005f, "1"}, {16777216.0f, "1.67772e+07"},
        {std::numeric_limits<float>::max(), "3.40282e+38"}, {std::numeric_limits<float>::denorm_min(), "1.4013e-45"},
        {-std::numeric_limits<float>::min(), "-1.17549e-38"}, {inf, "inf"}, {-inf, "-inf"}, {nan, "nan"},
        {-nan, "-nan"},
    };
    // The stream path for a single entity at time 0: time, count 1, the entity's number, then what
    // writeState writes.
    auto standard = [](Entity& e) {
        std::ostringstream out;
        out << "0\n1\n" << e.number() << '\n';
        e.writeState(out);
        return out.str();
    };
    auto written = [](Entity& e) {
        std::ostringstream out;
        G_WriteDemoRecord(out, 0, {&e});
        return out.str();
    };
    Entity e{EntityServices()};
    e.setNumber(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The value sits in origin x (token 3), negated in origin y and twice in the angles, so
        // both signs pass through each position.
        e.origin() = vok::math::Vector3f(c.v, -c.v, 1);
        e.angles() = vok::math::Vector3f(2, c.v, c.v);
        EXPECT_EQ(written(e), standard(e));
        const std::vector<std::string> t = tokens(written(e));
        // Nine tokens: time, count, number, three origin and three angle numbers.
        ASSERT_EQ(t.size(), 9u);
        EXPECT_EQ(t[3], c.text);
    }
    // Any bit pattern, and the ties of six-digit rounding (halves of the last digit, which floats
    // hold exactly only for few values: 0.5 steps up to 1e6).
    std::mt19937 random(13);
    // Raw bit patterns also produce NaNs, infinities and denormals; the fixed seed makes a failing
    // case repeatable by its index.
    for (int i = 0; i < 100000; ++i) {
        float v[6];
        for (float& x : v) {
            const std::uint32_t bits = static_cast<std::uint32_t>(random());
            std::memcpy(&x, &bits, sizeof x);
        }
        // Odd iterations put a multiple of 0.5 below 1e6 in origin x; for example 123456.5 lies
        // exactly halfway between two six-digit results.
        if (i % 2) v[0] = static_cast<float>(random() % 2000000) * 0.5f;
        e.origin() = vok::math::Vector3f(v[0], v[1], v[2]);
        e.angles() = vok::math::Vector3f(v[3], v[4], v[5]);
        ASSERT_EQ(written(e), standard(e)) << "case " << i;
    }
}

TEST_F(DemoFormatTest, RecordListsEachEntityWithItsNumberAndState) {
    Entity* player = worldEntities[kPlayerSlot];
    Entity* other = worldEntities[0];
    setState(player, 0, 24.5f, -100, 0, 90, 20);
    setState(other, 1.25f, -3, 1234567, -135, 0.5f, 0);
    // A record is its time, the entity count, then for each entity its number, origin line and
    // angles line, in list order; a time of 9000000000 passes unchanged although it needs more
    // than 32 bits.
    struct Case {
        const char* name;
        EntityList list;
        std::int64_t time;
        const char* text;
    } cases[] = {
        {"empty list", {}, 0, "0\n0\n"},
        {"one entity", {player}, 167, "167\n1\n3\n0 24.5 -100\n0 90 20\n"},
        {"list order kept", {other, player}, 9000000000LL,
         "9000000000\n2\n0\n1.25 -3 1.23457e+06\n-135 0.5 0\n3\n0 24.5 -100\n0 90 20\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream out;
        G_WriteDemoRecord(out, c.time, c.list);
        EXPECT_EQ(out.str(), c.text);
    }
}

// The reader takes a time and a count, then per entry a slot and six numbers. Entries with a
// negative slot, a slot past the table or an empty slot still consume their six numbers. A failed
// read or the -1 marker returns false, keeping what was already applied: "15 1 0 1 2" leaves slot
// 0 at 1 2 0 0 0 0.
TEST_F(DemoFormatTest, ReaderAppliesSkipsAndStops) {
    struct Case {
        const char* name;
        const char* text;
        bool more;              // another record may follow
        std::int64_t time;      // when more
        float slot0[6];         // state of slot 0 afterwards
        std::string rest;       // the next token left in the stream
    } cases[] = {
        {"end marker", "-1", false, 0, {0, 0, 0, 0, 0, 0}, ""},
        {"end of file", "", false, 0, {0, 0, 0, 0, 0, 0}, ""},
        {"no number for the time", "abc 1 0 1 2 3 4 5 6", false, 0, {0, 0, 0, 0, 0, 0}, ""},
        {"time without count", "10", false, 0, {0, 0, 0, 0, 0, 0}, ""},
        {"no entries", "10 0 next", true, 10, {0, 0, 0, 0, 0, 0}, "next"},
        {"one entry", "10 1 0 1 2 3 4 5 6 next", true, 10, {1, 2, 3, 4, 5, 6}, "next"},
        {"slot past the table skipped with its numbers", "11 2 1024 9 9 9 9 9 9 0 1 2 3 4 5 6 next", true, 11,
         {1, 2, 3, 4, 5, 6}, "next"},
        {"negative slot skipped", "12 2 -5 9 9 9 9 9 9 0 6 5 4 3 2 1 next", true, 12, {6, 5, 4, 3, 2, 1}, "next"},
        {"empty slot skipped", "13 2 1 9 9 9 9 9 9 0 7 7 7 7 7 7 next", true, 13, {7, 7, 7, 7, 7, 7}, "next"},
        {"slot number past int ends", "14 1 99999999999 9 9 9 9 9 9", false, 0, {0, 0, 0, 0, 0, 0}, ""},
        {"cut inside an entry", "15 1 0 1 2", false, 0, {1, 2, 0, 0, 0, 0}, ""},
        {"cut inside a skipped entry", "16 1 1 1 2", false, 0, {0, 0, 0, 0, 0, 0}, ""},
        {"text where a state number belongs", "17 1 0 1 2 x 4 5 6", false, 0, {1, 2, 0, 0, 0, 0}, ""},
        {"huge count reads on to the end", "18 2147483647 0 1 1 1 1 1 1", false, 0, {1, 1, 1, 1, 1, 1}, ""},
        {"negative count names no entry", "19 -4 next", true, 19, {0, 0, 0, 0, 0, 0}, "next"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Entity* e = worldEntities[0];
        // Zeroing slot 0 keeps one case's applied state from passing as the next case's.
        setState(e, 0, 0, 0, 0, 0, 0);
        std::istringstream in(c.text);
        std::int64_t time = 0;
        const bool more = G_ReadDemoRecord(in, time);
        EXPECT_EQ(more, c.more);
        // The time and the rest of the stream are checked only when the reader reports that more
        // may follow.
        if (c.more) {
            EXPECT_EQ(time, c.time);
            std::string rest;
            in >> rest;
            EXPECT_EQ(rest, c.rest);
        }
        const float got[6] = {e->origin().x, e->origin().y, e->origin().z, e->angles().x, e->angles().y, e->angles().z};
        for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(got[i], c.slot0[i]) << "number " << i;
        // Naming the empty slot never creates an entity there.
        EXPECT_EQ(worldEntities[kEmptySlot], nullptr);
    }
}

TEST_F(DemoFormatTest, OneTickDemoTokenByToken) {
    Entity* player = worldEntities[kPlayerSlot];
    setState(player, 0, 24.5f, -100, 0, 90, 20);
    C_ExecuteLine("record one");
    ASSERT_EQ(demoState, DEMO_RECORDING);
    // Registering the player for the tick is what puts it in the record; a tick with nothing
    // registered writes a count of 0.
    G_AddTouchCheck(player);
    G_DemoStep();
    C_ExecuteLine("stop");

    const std::string text = readFile("one.vdm");
    EXPECT_EQ(text.substr(0, 17), "veltodemo 5\nroom\n");
    EXPECT_EQ(text.substr(text.size() - 3), "\n-1");  // no newline after the end marker
    const std::vector<std::string> t = tokens(text);
    // Three header tokens, the time, the count, the slot number, six state numbers and the end
    // marker make 13.
    ASSERT_EQ(t.size(), 13u);
    EXPECT_EQ(t[0], "veltodemo");
    EXPECT_EQ(t[1], "5");
    EXPECT_EQ(t[2], "room");
    EXPECT_EQ(t[3].find_first_not_of("0123456789"), std::string::npos) << t[3];  // the demo time
    const std::vector<std::string> rest(t.begin() + 4, t.end());
    EXPECT_EQ(rest, (std::vector<std::string>{"1", "3", "0", "24.5", "-100", "0", "90", "20", "-1"}));
}

// The player is registered before the rocket, yet the rocket (slot 0) is written first.
TEST_F(DemoFormatTest, TickRecordsListNewestRegistrationFirstAndEmptyTicksWriteZero) {
    Entity* player = worldEntities[kPlayerSlot];
    Entity* rocket = worldEntities[0];
    setState(player, 1, 2, 3, 4, 5, 6);
    setState(rocket, 7, 8, 9, 0, 0, 0);
    C_ExecuteLine("record order");
    G_AddTouchCheck(player);
    G_AddTouchCheck(rocket);
    G_DemoStep();
    // Clearing the frame lists drops both registrations, so the second tick writes its time and a
    // count of 0.
    G_ClearFrameLists();
    G_DemoStep();
    C_ExecuteLine("stop");

    const std::vector<std::string> t = tokens(readFile("order.vdm"));
    // With three header tokens and 2 + 14 + 2 + 1 after them, token 19 is the second tick's time
    // and token 20 its count.
    ASSERT_EQ(t.size(), 3u + 2 + 14 + 2 + 1);
    const std::vector<std::string> first(t.begin() + 4, t.begin() + 19);
    EXPECT_EQ(first, (std::vector<std::string>{"2", "0", "7", "8", "9", "0", "0", "0", "3", "1", "2", "3", "4", "5",
                                               "6"}));
    EXPECT_EQ(t[20], "0");
    // Compared as numbers, since the times are unpadded digit strings.
    EXPECT_LE(std::stoll(t[3]), std::stoll(t[19]));  // the clock runs forward
    EXPECT_EQ(t.back(), "-1");
}

}  // namespace
}  // namespace demotest
