// What the shell asks of the operating system beside the engine: folder listings. (The
// program's own folder is vok::base::programFolder.)
#pragma once

#include <string>
#include <vector>

// Bare names of the regular files in folder whose name ends in extension (".pk3"; letters
// compared without regard to case), sorted by byte order. Empty when the folder cannot be read.
std::vector<std::string> listFilesWithExtension(const std::string& folder, const std::string& extension);
