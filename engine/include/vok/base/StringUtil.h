// Small text and path helpers that the engine, the shell and the tools share. Each copies its
// argument at most once; none touches the file system except programFolder (one readlink).
#pragma once

#include <string>

namespace vok::base {

// ASCII letters lowered; every other byte as it is.
std::string lowerCase(std::string text);

// True when text ends in suffix, ASCII letters compared without regard to case.
bool endsWithNoCase(const std::string& text, const std::string& suffix);

// The name without its extension: the part from the last '.' that follows the last '/' is
// cut; a name without such a dot stays whole.
std::string stripExtension(const std::string& name);

}  // namespace vok::base
