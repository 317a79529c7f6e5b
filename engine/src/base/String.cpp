/*
 * Implements the String wrapper around std::string, treating a null C string as empty in
 * assignment, appending, comparison and concatenation. compare() tests equality and can ignore
 * case for ASCII letters only. The C-string overloads of == and != go through compare() with its
 * default case setting, while the String-to-String ones and < compare the bytes directly.
 */
#include "vok/base/String.h"

namespace vok::base {

namespace {

// Folds only A to Z; every other byte, including non-ASCII, must match exactly.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalText(const std::string& a, const char* b, std::size_t blen, bool caseSensitive) {
    // Different lengths can never match, even ignoring case, because folding maps one byte to one
    // byte.
    if (a.size() != blen) return false;
    if (caseSensitive) return a.compare(0, a.size(), b, blen) == 0;
    for (std::size_t i = 0; i < blen; ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

}  // namespace

String& String::operator=(const char* text) {
    s_ = text ? text : "";
    return *this;
}

String& String::operator=(const std::string& text) {
    s_ = text;
    return *this;
}

String& String::operator+=(const char* text) {
    if (text) s_ += text;
    return *this;
}

String& String::operator+=(const String& other) {
    s_ += other.s_;
    return *this;
}

String& String::operator+=(char c) {
    s_ += c;
    return *this;
}

bool String::compare(const char* text, bool caseSensitive) const {
    if (!text) text = "";
    // A null text compares as empty, so an empty String equals a null pointer.
    return equalText(s_, text, std::char_traits<char>::length(text), caseSensitive);
}

bool String::compare(const String& other, bool caseSensitive) const {
    return equalText(s_, other.s_.data(), other.s_.size(), caseSensitive);
}

String operator+(const String& a, const String& b) { return String(a.STLstring() + b.STLstring()); }
String operator+(const String& a, const char* b) { return String(a.STLstring() + (b ? b : "")); }
String operator+(const char* a, const String& b) { return String((a ? a : "") + b.STLstring()); }

bool operator==(const String& a, const String& b) { return a.STLstring() == b.STLstring(); }
bool operator==(const String& a, const char* b) { return a.compare(b); }
bool operator==(const char* a, const String& b) { return b.compare(a); }
bool operator!=(const String& a, const String& b) { return !(a == b); }
bool operator!=(const String& a, const char* b) { return !(a == b); }
bool operator!=(const char* a, const String& b) { return !(a == b); }
// Ordering is byte-wise and always case-sensitive.
bool operator<(const String& a, const String& b) { return a.STLstring() < b.STLstring(); }

std::ostream& operator<<(std::ostream& os, const String& s) { return os << s.STLstring(); }

}  // namespace vok::base
