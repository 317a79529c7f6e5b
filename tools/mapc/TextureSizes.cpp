/*
 * Returns a lookup that probes baseDir/shader with .tga, .jpg, .png and .jpeg in that order,
 * reading only image headers through stbi_info. Each shader's answer is cached, misses as 0 x 0,
 * and the shared_ptr lets every copy of the function share one cache.
 */
#include <map>
#include <memory>

#include <stb_image.h>

#include "tools/mapc/mapc.h"

namespace mapc {

TextureSizeFn MAPC_TextureSizesFromDir(const std::string& baseDir) {
    auto cache = std::make_shared<std::map<std::string, std::pair<int, int>>>();
    return [baseDir, cache](const std::string& shader, int& width, int& height) {
        auto it = cache->find(shader);
        if (it == cache->end()) {
            std::pair<int, int> size{0, 0};
            for (const char* ext : {".tga", ".jpg", ".png", ".jpeg"}) {
                std::string path = baseDir + "/" + shader + ext;
                int w = 0, h = 0, comp = 0;
                if (stbi_info(path.c_str(), &w, &h, &comp) && w > 0 && h > 0) {
                    size = {w, h};
                    break;
                }
            }
            it = cache->emplace(shader, size).first;
        }
        if (it->second.first <= 0) return false;
        width = it->second.first;
        height = it->second.second;
        return true;
    };
}

}  // namespace mapc
