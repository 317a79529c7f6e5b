/*
 * Splits text_ into whitespace-separated words from a moving position pos_, and value() joins a
 * quoted value that spans several words.
 */
#include "vok/base/WordReader.h"

namespace vok::base {

bool isWordSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

WordReader::Read WordReader::word(std::string& word) {
    const std::size_t n = text_.size();
    while (pos_ < n && isWordSpace(text_[pos_])) ++pos_;
    // Returns not found and ended when only whitespace remains.
    if (pos_ >= n) return {false, true};
    const std::size_t start = pos_;
    while (pos_ < n && !isWordSpace(text_[pos_])) ++pos_;
    word.assign(text_.substr(start, pos_ - start));
    // ended is true when this word runs to the end of the text.
    return {true, pos_ >= n};
}

WordReader::ValueRead WordReader::value(std::string& value) {
    ValueRead r;
    static_cast<Read&>(r) = word(value);
    // Only a word that starts with a quote but does not end with one needs joining; e.g. "a then
    // b" gives "a b", with any run of spaces between them reduced to one.
    if (value.empty() || value.front() != '"' || value.back() == '"') return r;
    std::string more;
    do {
        const Read next = word(more);
        // Running out of words before the closing quote reports an unclosed value.
        if (!next.found) {
            r.ended = true;
            r.closed = false;
            return r;
        }
        value += ' ';
        value += more;
        r.ended = next.ended;
    } while (more.back() != '"');
    return r;
}

std::string WordReader::strip(const std::string& word) const {
    if ((flags_ & STRIP_QUOTED_ONLY) && (word.empty() || word.front() != '"')) return word;
    // Drops the first and last characters, and words shorter than 2 become empty; with
    // STRIP_QUOTED_ONLY set, unquoted words pass through unchanged.
    return word.size() < 2 ? std::string() : word.substr(1, word.size() - 2);
}

}  // namespace vok::base
