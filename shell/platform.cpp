/*
 * Lists the regular files of a folder whose names end in an extension, compared without regard to
 * case, and returns them sorted. Errors are reported through error codes and end the listing early
 * instead of throwing.
 */
#include "shell/platform.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "vok/base/StringUtil.h"

std::vector<std::string> listFilesWithExtension(const std::string& folder, const std::string& extension) {
    namespace fs = std::filesystem;
    std::vector<std::string> names;
    std::error_code ec;
    // An empty folder means the current directory; a folder that cannot be opened gives an empty
    // list.
    fs::directory_iterator it(folder.empty() ? fs::path(".") : fs::path(folder), ec);
    if (ec) return names;
    for (const fs::directory_iterator end; it != end;) {
        std::error_code typeEc;
        std::string name = it->path().filename().string();
        // A name that is only the extension has no file part.
        if (it->is_regular_file(typeEc) && name.size() > extension.size() && vok::base::endsWithNoCase(name, extension))
            names.push_back(name);
        it.increment(ec);
        if (ec) break;
    }
    std::sort(names.begin(), names.end());
    return names;
}
