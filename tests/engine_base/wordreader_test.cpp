// The word reader that the entity strings and the menu files share.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vok/base/WordReader.h"

using vok::base::WordReader;

namespace {

// Every word of the text, with "$" after the one whose read ended the text.
std::string words(const std::string& text) {
    // Reads until a read finds no word. A read that finds nothing but does not report the end adds
    // "?", and no expected string contains "?", so such a read fails the comparison. For example,
    // "a " gives "[a]" and then a read with found false and ended true, so the result is "[a]".
    WordReader r(text);
    std::string out, w;
    for (;;) {
        const WordReader::Read read = r.word(w);
        if (!read.found) return out + (read.ended ? "" : "?");
        out += "[" + w + "]";
        // Stops as soon as a found word also ended the text, so "{ }" gives "[{][}]$" and no
        // further read is made after the end.
        if (read.ended) return out + "$";
    }
}

}  // namespace

// Only space, tab, newline, vertical tab, form feed and carriage return separate words; every
// other byte is kept in the word. The last case builds its strings with explicit lengths of 8 and
// 12 so that the embedded zero byte survives.
TEST(WordReader, WordsAndTheEndOfTheText) {
    const struct {
        const char* label;
        std::string text;
        std::string words;
    } cases[] = {
        {"empty", "", ""},
        {"whitespace only", " \t\n\v\f\r", ""},
        {"all six separators", "a b\tc\nd\ve\ff\rg ", "[a][b][c][d][e][f][g]"},
        {"a last word without whitespace ends the text", "{ }", "[{][}]$"},
        {"other bytes belong to words", std::string("a\0b\x01 \"c\"", 8), std::string("[a\0b\x01][\"c\"]$", 12)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(words(c.text), c.words);
    }

    // Whitespace alone yields no word yet still reports the end, and the out buffer is left as it
    // was.
    WordReader r("  ");
    std::string held = "kept";
    const WordReader::Read none = r.word(held);
    EXPECT_FALSE(none.found);
    EXPECT_TRUE(none.ended);
    EXPECT_EQ(held, "kept") << "a read without a word leaves the buffer";
}

// A value that starts with a quote takes in the following words, joined by single spaces, until a
// word ends with a quote. That is why "one  two\t\n three" collapses to "one two three", and why
// "\"x\"y\"" is one word. The text running out first gives closed false, and the value read that
// way has also ended the text.
TEST(WordReader, QuotedValuesRunOn) {
    const struct {
        const char* text;
        const char* value;  // unstripped
        bool closed, ended;
        const char* next;   // the word read after the value, or "" at the end
    } cases[] = {
        {"plain rest", "plain", true, false, "rest"},
        {"\"one  two\t\n three\" rest", "\"one two three\"", true, false, "rest"},
        {"\" rest", "\"", true, false, "rest"},  // a lone quote closes itself
        {"\"\" rest", "\"\"", true, false, "rest"},
        {"\"x\"y\" rest", "\"x\"y\"", true, false, "rest"},
        {"\"a b\"", "\"a b\"", true, true, ""},
        {"\"a b", "\"a b", false, true, ""},
        {"\"a ", "\"a", false, true, ""},
        {"\"a", "\"a", false, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        WordReader r(c.text);
        std::string v, next;
        const WordReader::ValueRead read = r.value(v);
        EXPECT_TRUE(read.found);
        EXPECT_EQ(v, c.value);
        EXPECT_EQ(read.closed, c.closed);
        EXPECT_EQ(read.ended, c.ended);
        // The word after the value is read in every case but is compared only when the value did
        // not end the text.
        r.word(next);
        EXPECT_EQ(c.ended ? std::string() : next, c.next);
    }
}

// After "key" is read, only whitespace is left. value then finds nothing and leaves the buffer
// holding "key", and closed is judged on that held word; "key" has no opening quote, so it counts
// as closed.
TEST(WordReader, AValueWithoutAWordStandsOnWhatTheBufferHeld) {
    WordReader r("key ");
    std::string buffer;
    r.word(buffer);
    WordReader::ValueRead read = r.value(buffer);
    EXPECT_FALSE(read.found);
    EXPECT_TRUE(read.ended);
    EXPECT_TRUE(read.closed);
    EXPECT_EQ(buffer, "key");

    // The held word opens a quote that nothing closes.
    WordReader q("\"key ");
    q.word(buffer);
    read = q.value(buffer);
    EXPECT_FALSE(read.closed);
}

// Without flags, strip cuts the first and the last byte of every word, whatever they are, so "a"
// becomes "" and "\"ab" becomes "a". With STRIP_QUOTED_ONLY it cuts only words whose first byte is
// a quote, and in that case it still drops the last byte even when that byte is not a quote.
TEST(WordReader, StripCutsBothEndsByTheQuoteRule) {
    const struct {
        const char* word;
        const char* always;      // without flags
        const char* quotedOnly;  // with STRIP_QUOTED_ONLY
    } cases[] = {
        {"\"key\"", "key", "key"}, {"xkeyx", "key", "xkeyx"}, {"\"", "", ""},
        {"\"\"", "", ""},          {"\"ab", "a", "a"},        {"a", "", "a"},
    };
    // Both readers are built on empty text; strip depends on the flags only, not on the reader's
    // position.
    const WordReader always(""), quotedOnly("", WordReader::STRIP_QUOTED_ONLY);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(always.strip(c.word), c.always);
        EXPECT_EQ(quotedOnly.strip(c.word), c.quotedOnly);
    }
}
