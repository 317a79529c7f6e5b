// The engine's text value: a thin wrapper over std::string.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>

namespace vok::base {

class String {
public:
    String() = default;
    // A null text gives the empty string, so a missing C string may be passed as it is.
    String(const char* text) : s_(text ? text : "") {}
    // With a null text the length is ignored and the result is empty; otherwise exactly length
    // bytes are copied, zero bytes included.
    String(const char* text, std::size_t length) : s_(text ? std::string(text, length) : std::string()) {}
    String(const std::string& text) : s_(text) {}
    String(std::string&& text) : s_(std::move(text)) {}
    String(const String&) = default;
    String(String&&) noexcept = default;

    String& operator=(const String&) = default;
    String& operator=(String&&) noexcept = default;
    String& operator=(const char* text);
    String& operator=(const std::string& text);

    String& operator+=(const char* text);
    String& operator+=(const String& other);
    String& operator+=(char c);

    // The pointer stays valid only until this string is next changed or destroyed.
    const char* cstr() const { return s_.c_str(); }
    const std::string& STLstring() const { return s_; }
    // Each conversion returns a new copy of the text, not a view of it.
    operator std::string() const { return s_; }

    std::size_t length() const { return s_.size(); }
    bool empty() const { return s_.empty(); }

    // True when equal to text; with caseSensitive false, ASCII letters compare without regard to case.
    bool compare(const char* text, bool caseSensitive = true) const;
    // Compares with the text of other under the same case rule as the overload above.
    bool compare(const String& other, bool caseSensitive = true) const;

private:
    // The only state: every member and operator reads or writes this string.
    std::string s_;
};

String operator+(const String& a, const String& b);
String operator+(const String& a, const char* b);
String operator+(const char* a, const String& b);
bool operator==(const String& a, const String& b);
bool operator==(const String& a, const char* b);
bool operator==(const char* a, const String& b);
bool operator!=(const String& a, const String& b);
bool operator!=(const String& a, const char* b);
bool operator!=(const char* a, const String& b);
// Gives the ordering that lets String serve as the key of ordered containers such as std::map.
bool operator<(const String& a, const String& b);

std::ostream& operator<<(std::ostream& os, const String& s);

}  // namespace vok::base
