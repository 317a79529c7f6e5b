// What the shell asks of the operating system: the program's own path and folder listings.
#pragma once

#include <string>
#include <vector>

// Full path of the running program file (from /proc/self/exe); empty when it cannot be read.
std::string programFilePath();

// The text before the last '/' or '\'; the whole text when it has neither.
std::string folderOfPath(const std::string& path);

// Bare names of the regular files in folder whose name ends in extension (".pk3"; letters
// compared without regard to case), sorted by byte order. Empty when the folder cannot be read.
std::vector<std::string> listFilesWithExtension(const std::string& folder, const std::string& extension);
