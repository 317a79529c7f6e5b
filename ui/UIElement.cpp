// The base of every menu element: its type, name, parent menu and rectangle.
#include <cmath>
#include <cstdlib>

#include "shell/console.h"
#include "ui/ui_local.h"
#include "vok/base/Localfile.h"
#include "vok/base/Log.h"
#include "vok/base/WordReader.h"
#include "vok/video/Texture2D.h"

namespace {

// The next whitespace-separated word as a finite decimal number ("0x10", "nan" and "1e40" are
// not); p moves past it only when it is one.
bool readNumber(const char*& p, float& out) {
    const char* start = p;
    while (*start && vok::base::isWordSpace(*start)) ++start;
    const char* stop = start;
    while (*stop && !vok::base::isWordSpace(*stop)) ++stop;
    const std::string word(start, stop);
    char* end = nullptr;
    const float f = std::strtof(word.c_str(), &end);
    if (word.empty() || *end != '\0' || word.find_first_of("xX") != std::string::npos || !std::isfinite(f))
        return false;
    out = f;
    p = stop;
    return true;
}

// Up to four whitespace-separated numbers; a missing one and all after it take the last number
// read. Without any number the rectangle stays as it was. A word that is not a finite decimal
// number stops the reading with a log line, like a value without any number.
void readLocation(const std::string& value, const std::string& element, vok::math::FloatRectangle& r) {
    float v[4];
    int read = 0;
    const char* p = value.c_str();
    while (read < 4 && readNumber(p, v[read])) ++read;
    while (*p && vok::base::isWordSpace(*p)) ++p;
    if (read == 0 || (read < 4 && *p))
        vok::base::log("UIElement::setProperty", vok::base::LOG_WARNING)
            << "\"" << element << "\": location \"" << value << "\" needs up to four finite numbers"
            << (read == 0 ? "; ignored\n" : "; the last good one fills the rest\n");
    if (read == 0) return;
    for (int i = read; i < 4; ++i) v[i] = v[read - 1];
    r = vok::math::FloatRectangle(v[0], v[1], v[2], v[3]);
}

}  // namespace

void UIElement::setProperty(std::string key, std::string value) {
    if (key == "parent") parent = value;
    else if (key == "type") type = value;
    else if (key == "name") name_ = value;
    else if (key == "location") readLocation(value, name_, location);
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
