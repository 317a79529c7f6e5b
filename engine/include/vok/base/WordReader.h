// The word reader of the game's text formats (entity strings, menu files): a text read as words,
// keys and values of "key" "value" pairs. Each format keeps its own grammar on top of it and
// picks its quote rule with a flag.
//
// A word is a maximal run of characters other than blank, tab, line feed, vertical tab, form
// feed and carriage return (a stream's word extraction in the C locale). A read has *ended* the
// text when no word was left or when the word read is the last thing in the text, with no
// whitespace after it. There are no comments and no escapes. A value that begins with '"' and
// does not end with one (a lone '"' ends with one) runs on over the following words up to the
// first that ends with '"', joined by single blanks. Stripping cuts the first and the last
// character, whatever they are; a single character leaves nothing.
//
// Cost: one pass over the text; each word is copied once into the caller's buffer. The reader
// holds a view of the text, which must outlive it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vok::base {

// One of the six whitespace characters that separate words.
bool isWordSpace(char c);

class WordReader {
public:
    enum Flags : unsigned {
        // strip() cuts the ends only of a word that begins with '"'; without the flag, of every word.
        STRIP_QUOTED_ONLY = 1u << 0,
    };

    struct Read {
        bool found = false;  // a word was read
        bool ended = false;  // the read reached the end of the text
    };
    struct ValueRead : Read {
        bool closed = true;  // false: the text ended inside a quoted value
    };

    explicit WordReader(std::string_view text, unsigned flags = 0) : text_(text), flags_(flags) {}

    // The next word into word; without one, word keeps what it held.
    Read word(std::string& word);
    // The next value, unstripped, into value: one word or a quoted run of words. Without a word,
    // what value held stands for the first word (a buffer shared with the key); when the text
    // ends inside the quotes, value holds what was read.
    ValueRead value(std::string& value);
    // The key or value that a word (or a run read by value()) stands for, by the quote rule.
    std::string strip(const std::string& word) const;

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    unsigned flags_;
};

}  // namespace vok::base
