// The base of every menu element: its type, name, parent menu and rectangle.
#include <cstdlib>

#include "shell/console.h"
#include "ui/ui_local.h"
#include "vok/base/Localfile.h"
#include "vok/base/Log.h"
#include "vok/video/Texture2D.h"

namespace {

// Up to four whitespace-separated numbers; a missing one and all after it take the last number
// read. Without any number the rectangle stays as it was.
void readLocation(const std::string& value, vok::math::FloatRectangle& r) {
    float v[4];
    int read = 0;
    const char* p = value.c_str();
    while (read < 4) {
        char* end = nullptr;
        const float f = std::strtof(p, &end);
        if (end == p) break;
        v[read++] = f;
        p = end;
    }
    if (read == 0) return;
    for (int i = read; i < 4; ++i) v[i] = v[read - 1];
    r = vok::math::FloatRectangle(v[0], v[1], v[2], v[3]);
}

}  // namespace

void UIElement::setProperty(std::string key, std::string value) {
    if (key == "parent") parent = value;
    else if (key == "type") type = value;
    else if (key == "name") name_ = value;
    else if (key == "location") readLocation(value, location);
}

bool UI_LoadImageFile(const std::string& file, const std::string& element, vok::video::Texture2D*& texture) {
    vok::base::Localfile f;
    f.open(file, "rb");
    if (!f.streamIsOk()) {
        vok::base::log("UI_LoadImageFile", vok::base::LOG_WARNING)
            << "\"" << element << "\": could not open " << file << "\n";
        return false;
    }
    delete texture;
    texture = C_LoadImage(f, 0);
    f.close();
    return true;
}
