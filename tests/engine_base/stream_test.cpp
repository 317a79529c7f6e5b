/*
 * Checks Streamable's text reading and writing, and MemStreamable's seek and write. streamsOf
 * wraps the same text in a MemStreamable, which has size and position, and in ForwardStream, which
 * only reads forward. Each reading check therefore runs on both kinds of stream. Writes and seeks
 * are checked on MemStreamable alone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "vok/base/Streamable.h"

using vok::base::MemStreamable;
using vok::base::Streamable;
using vok::base::String;

namespace {

// A forward-only stream (no size or position), as a pipe or socket would be.
class ForwardStream : public Streamable {
public:
    // Holds its own copy of the text and reads it from pos_ onward.
    explicit ForwardStream(std::string text) : text_(std::move(text)) {}
    // Copies at most the unread remainder and returns 0 once pos_ reaches the end.
    std::size_t read(void* dest, std::size_t size) override {
        std::size_t n = std::min(size, text_.size() - pos_);
        std::memcpy(dest, text_.data() + pos_, n);
        pos_ += n;
        return n;
    }
    // Writes are discarded, and 0 is reported as written.
    std::size_t write(const void*, std::size_t) override { return 0; }
    bool streamIsOk() const override { return true; }
    bool eof() const override { return pos_ >= text_.size(); }

private:
    std::string text_;
    std::size_t pos_ = 0;
};

// Both streams are owned by unique_ptr and read the same text.
std::vector<std::unique_ptr<Streamable>> streamsOf(const std::string& text) {
    std::vector<std::unique_ptr<Streamable>> v;
    v.push_back(std::make_unique<MemStreamable>(text.data(), text.size()));
    v.push_back(std::make_unique<ForwardStream>(text));
    return v;
}

std::string textOf(const MemStreamable& m) { return std::string(m.data().begin(), m.data().end()); }

}  // namespace

TEST(Streamable, ReadLineStripsLineEnds) {
    // A block larger than one read buffer checks lines that straddle it.
    const std::string longLine(1500, 'x');
    // Mixes "\r\n" and "\n" endings, an empty line, a 1500-character line and a last line with no
    // line end.
    const std::string text = "first\r\n\nthird\n" + longLine + "\r\nlast";
    for (auto& s : streamsOf(text)) {
        std::string line;
        std::vector<std::string> lines;
        while (s->readLine(line)) lines.push_back(line);
        EXPECT_EQ(lines, (std::vector<std::string>{"first", "", "third", longLine, "last"}));
        // Once the text runs out, readLine returns false and leaves line empty.
        EXPECT_FALSE(s->readLine(line));
        EXPECT_TRUE(line.empty());
    }
}

TEST(Streamable, ReadStrByDelimiterAndWhole) {
    // The empty token between commas is kept. The trailing comma yields no empty token after it.
    for (auto& s : streamsOf("a,,bc,")) {
        String tok;
        std::vector<std::string> toks;
        while (s->readStr(tok, ',')) toks.push_back(tok.STLstring());
        EXPECT_EQ(toks, (std::vector<std::string>{"a", "", "bc"}));
    }
    const std::string gui = "menu asmenu\n{\n  image \"x.tga\"\n}\n";
    for (auto& s : streamsOf(gui)) {
        String line;
        ASSERT_TRUE(s->readStr(line, '\n'));
        EXPECT_EQ(line, "menu asmenu");
        String rest;
        // Delimiter 0 reads the rest whole. substr(12) skips "menu asmenu" plus its newline, which
        // is 11 + 1. A further read returns false and empties rest.
        ASSERT_TRUE(s->readStr(rest, 0));
        EXPECT_EQ(rest, gui.substr(12));
        EXPECT_FALSE(s->readStr(rest, 0));
        EXPECT_TRUE(rest.empty());
    }
    // Text with a zero byte inside is kept whole.
    MemStreamable bin(std::string("a\0b", 3).data(), 3);
    String all;
    ASSERT_TRUE(bin.readStr(all, 0));
    // With delimiter 0 the zero byte in the middle is kept, and all three bytes are read.
    EXPECT_EQ(all.length(), 3u);
}

TEST(Streamable, WritesTextAndNumbers) {
    MemStreamable m;
    m.writeStr("a");
    m.writeStr(String("b"));
    m.writeStr(std::string("c"));
    // A null pointer writes nothing.
    m.writeStr(static_cast<const char*>(nullptr));
    EXPECT_EQ(textOf(m), "abc");

    struct Case {
        void (*write)(Streamable&);
        const char* text;
    };
    // Integers cover the full signed and unsigned 64-bit range. Doubles follow %g with six
    // significant digits, so 1234567.0 becomes "1.23457e+06" and 3.0 becomes "3".
    const Case cases[] = {
        {[](Streamable& s) { s << -5; }, "-5"},
        {[](Streamable& s) { s << 4000000000u; }, "4000000000"},
        {[](Streamable& s) { s << -9223372036854775807LL - 1; }, "-9223372036854775808"},
        {[](Streamable& s) { s << 18446744073709551615ULL; }, "18446744073709551615"},
        {[](Streamable& s) { s << 0.1; }, "0.1"},
        {[](Streamable& s) { s << 3.0; }, "3"},
        {[](Streamable& s) { s << 1234567.0; }, "1.23457e+06"},
        {[](Streamable& s) { s << 1e-7; }, "1e-07"},
        {[](Streamable& s) { s << "x" << String("y") << std::string("z") << 1 << "\n"; }, "xyz1\n"},
    };
    for (const Case& c : cases) {
        MemStreamable out;
        c.write(out);
        EXPECT_EQ(textOf(out), c.text);
    }
}

TEST(MemStreamable, SeekReadWriteAndReadAll) {
    MemStreamable m;
    EXPECT_TRUE(m.eof());
    m.writeStr("hello world");
    EXPECT_EQ(m.size(), 11u);
    EXPECT_EQ(m.tell(), 11u);
    ASSERT_TRUE(m.seek(6));
    // readAll returns the bytes from the position to the end and leaves the stream at eof. An
    // empty vector comes back when nothing is left.
    std::vector<unsigned char> rest = m.readAll();
    EXPECT_EQ(std::string(rest.begin(), rest.end()), "world");
    EXPECT_TRUE(m.eof());
    EXPECT_TRUE(m.readAll().empty());

    // Writing in the middle overwrites and grows only past the end.
    ASSERT_TRUE(m.seek(9));
    m.writeStr("LDS");
    EXPECT_EQ(textOf(m), "hello worLDS");

    // Seeking past the size fails and keeps the position at 12. Seeking to exactly the size
    // succeeds.
    EXPECT_FALSE(m.seek(13));
    EXPECT_EQ(m.tell(), 12u);
    char buf[4];
    // At the end, and with a null destination, read returns 0.
    EXPECT_EQ(m.read(buf, sizeof buf), 0u);
    EXPECT_EQ(m.read(nullptr, 4), 0u);
    EXPECT_TRUE(m.seek(12));

    // A null data pointer gives an empty stream whatever the length.
    MemStreamable empty(nullptr, 5);
    EXPECT_EQ(empty.size(), 0u);
}
