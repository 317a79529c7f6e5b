#include "tools/mapshot/MapshotSpawn.h"

#include <cstdio>
#include <map>
#include <vector>

namespace mapshot {

namespace {

// Tokens of the entity text: '{', '}' and quoted strings; false at the end or on junk.
class Tokens {
public:
    explicit Tokens(const std::string& text) : s_(text) {}
    bool next(std::string& out, bool& quoted) {
        while (i_ < s_.size() && static_cast<unsigned char>(s_[i_]) <= ' ') ++i_;
        if (i_ >= s_.size()) return false;
        const char c = s_[i_];
        if (c == '{' || c == '}') {
            out.assign(1, c);
            quoted = false;
            ++i_;
            return true;
        }
        if (c != '"') return false;
        const std::size_t end = s_.find('"', i_ + 1);
        if (end == std::string::npos) return false;
        out = s_.substr(i_ + 1, end - i_ - 1);
        quoted = true;
        i_ = end + 1;
        return true;
    }

private:
    const std::string& s_;
    std::size_t i_ = 0;
};

}  // namespace

std::vector<Spawn> findSpawns(const std::string& entities) {
    std::vector<Spawn> deathmatch, start;
    Tokens tokens(entities);
    std::string tok;
    bool quoted = false;
    while (tokens.next(tok, quoted)) {
        if (quoted || tok != "{") break;
        std::map<std::string, std::string> keys;
        bool closed = false;
        while (tokens.next(tok, quoted)) {
            if (!quoted) {
                closed = tok == "}";
                break;
            }
            std::string value;
            if (!tokens.next(value, quoted) || !quoted) break;
            keys[tok] = value;
        }
        if (!closed) break;
        const std::string& cls = keys["classname"];
        std::vector<Spawn>* target =
            cls == "info_player_deathmatch" ? &deathmatch : cls == "info_player_start" ? &start : nullptr;
        if (!target) continue;
        float x = 0, y = 0, z = 0, a = 0;
        if (std::sscanf(keys["origin"].c_str(), "%f %f %f", &x, &y, &z) != 3) x = y = z = 0;
        if (std::sscanf(keys["angle"].c_str(), "%f", &a) != 1) a = 0;
        Spawn s;
        s.found = true;
        s.origin = vok::math::Vector3f(-x, z, -y);
        s.angle = a;
        target->push_back(s);
    }
    return deathmatch.empty() ? start : deathmatch;
}

Spawn findSpawn(const std::string& entities) {
    const std::vector<Spawn> all = findSpawns(entities);
    return all.empty() ? Spawn() : all.back();
}

float yawForMapAngle(float degrees) {
    // The view looks along (-sin yaw, 0, cos yaw); the map direction (cos a, sin a, 0) is
    // (-cos a, 0, -sin a) in world space, so yaw = a + 90 degrees.
    return (degrees + 90.0f) * 3.14159265f / 180.0f * 100.0f;
}

}  // namespace mapshot
