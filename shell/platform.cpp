#include "shell/platform.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

std::string programFilePath() {
    std::string buf(4096, '\0');
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) return std::string();
    buf.resize(static_cast<std::size_t>(n));
    return buf;
}

std::string folderOfPath(const std::string& path) {
    std::size_t cut = path.find_last_of("/\\");
    if (cut == std::string::npos) return path;
    return path.substr(0, cut);
}

namespace {

bool endsWithNoCase(const std::string& name, const std::string& suffix) {
    if (name.size() < suffix.size()) return false;
    return std::equal(suffix.begin(), suffix.end(), name.end() - static_cast<long>(suffix.size()),
                      [](char a, char b) {
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                      });
}

}  // namespace

std::vector<std::string> listFilesWithExtension(const std::string& folder, const std::string& extension) {
    namespace fs = std::filesystem;
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(folder.empty() ? fs::path(".") : fs::path(folder), ec);
    if (ec) return names;
    for (const fs::directory_iterator end; it != end;) {
        std::error_code typeEc;
        std::string name = it->path().filename().string();
        // A name that is only the extension has no file part.
        if (it->is_regular_file(typeEc) && name.size() > extension.size() && endsWithNoCase(name, extension))
            names.push_back(name);
        it.increment(ec);
        if (ec) break;
    }
    std::sort(names.begin(), names.end());
    return names;
}
