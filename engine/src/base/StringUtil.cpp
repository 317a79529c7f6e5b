/*
 * Small ASCII helpers for file names: lower-casing, case-insensitive suffix tests and stripping an
 * extension.
 */
#include "vok/base/StringUtil.h"

#include <algorithm>

namespace vok::base {

namespace {

char lowerChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string lowerCase(std::string text) {
    for (char& c : text) c = lowerChar(c);
    return text;
}

bool endsWithNoCase(const std::string& text, const std::string& suffix) {
    if (text.size() < suffix.size()) return false;
    // Compares the suffix with the last suffix.size() bytes of text; an empty suffix always
    // matches.
    return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                      [](char a, char b) { return lowerChar(a) == lowerChar(b); });
}

std::string stripExtension(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    const std::size_t slash = name.rfind('/');
    // A dot before the last slash belongs to a directory, so "a.b/c" comes back unchanged, while
    // "dir/file.tar.gz" becomes "dir/file.tar".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name;
    return name.substr(0, dot);
}

}  // namespace vok::base
