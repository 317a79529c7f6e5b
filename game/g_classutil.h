// Small helpers shared by the entity classes: event texts with numbers and number triples.
// No state; each call formats or parses one short text.
#pragma once

#include <initializer_list>
#include <sstream>
#include <string>

#include "game/EntityServices.h"
#include "vok/base/String.h"
#include "vok/math/Vector3f.h"

// word followed by each number, separated by single blanks, each written as a stream writes a
// float by default (six significant digits, general notation): "push 0 565.685 -400".
inline std::string G_EventText(const char* word, std::initializer_list<float> numbers) {
    std::ostringstream out;
    out << word;
    for (float n : numbers) out << ' ' << n;
    return out.str();
}

// Up to three floats read by stream extraction; reading stops at the first missing or
// unreadable number, which and the ones after it count as 0.
inline vok::math::Vector3f G_ReadFloat3(const std::string& text) {
    float v[3] = {0, 0, 0};
    std::istringstream in(text);
    for (float& f : v) {
        if (!(in >> f)) {
            f = 0;
            break;
        }
    }
    return {v[0], v[1], v[2]};
}

// The first whitespace-separated word of text and the rest after it.
inline std::string G_FirstWord(const std::string& text, std::string* rest = nullptr) {
    std::istringstream in(text);
    std::string word;
    in >> word;
    if (rest) {
        std::string r;
        std::getline(in, r, '\0');
        *rest = r;
    }
    return word;
}

// The entity named target: of several, the one in the highest slot; null when none.
inline Entity* G_FindTarget(EntityServices& services, const vok::base::String& target) {
    EntityList found;
    services.findEntities(found, "targetname", target);
    return found.empty() ? nullptr : found.front();
}
