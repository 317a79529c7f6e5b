#include "vok/scene/Q3Shaderlist.h"

#include <physfs.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "vok/base/Localfile.h"
#include "vok/base/Log.h"
#include "vok/base/StringUtil.h"

namespace vok::scene {

namespace {

using vok::base::endsWithNoCase;
using vok::base::lowerCase;

struct Token {
    std::string text;
    bool newLine = false;  // first token of its line
};

// Words of a shader script: whitespace separated, braces always single tokens, "quoted"
// words, // and /* */ comments.
class Tokenizer {
public:
    explicit Tokenizer(const std::string& text) : s_(text) {}

    bool next(Token& out) {
        if (peeked_) {
            peeked_ = false;
            out = peek_;
            return true;
        }
        return read(out);
    }
    const Token* peek() {
        if (!peeked_) {
            if (!read(peek_)) return nullptr;
            peeked_ = true;
        }
        return &peek_;
    }
    int line() const { return line_; }

private:
    bool read(Token& out) {
        bool newLine = first_;
        first_ = false;
        const std::size_t n = s_.size();
        for (;;) {
            while (i_ < n && std::isspace(static_cast<unsigned char>(s_[i_]))) {
                if (s_[i_] == '\n') {
                    newLine = true;
                    ++line_;
                }
                ++i_;
            }
            if (i_ + 1 < n && s_[i_] == '/' && s_[i_ + 1] == '/') {
                while (i_ < n && s_[i_] != '\n') ++i_;
                continue;
            }
            if (i_ + 1 < n && s_[i_] == '/' && s_[i_ + 1] == '*') {
                i_ += 2;
                while (i_ < n && !(s_[i_] == '*' && i_ + 1 < n && s_[i_ + 1] == '/')) {
                    if (s_[i_] == '\n') {
                        newLine = true;
                        ++line_;
                    }
                    ++i_;
                }
                i_ = std::min(n, i_ + 2);
                continue;
            }
            break;
        }
        if (i_ >= n) return false;
        out.newLine = newLine;
        out.text.clear();
        char c = s_[i_];
        if (c == '{' || c == '}') {
            out.text.assign(1, c);
            ++i_;
        } else if (c == '"') {
            ++i_;
            while (i_ < n && s_[i_] != '"' && s_[i_] != '\n') out.text += s_[i_++];
            if (i_ < n && s_[i_] == '"') ++i_;
        } else {
            while (i_ < n && !std::isspace(static_cast<unsigned char>(s_[i_])) && s_[i_] != '{' && s_[i_] != '}')
                out.text += s_[i_++];
        }
        return true;
    }

    const std::string& s_;
    std::size_t i_ = 0;
    int line_ = 1;
    bool first_ = true;
    bool peeked_ = false;
    Token peek_;
};

void warn(const char* source, int line, const std::string& message) {
    vok::base::log("Q3Shaderlist", vok::base::LOG_WARNING) << source << ":" << line << ": " << message << "\n";
}

}  // namespace

std::string Q3Shaderlist::key(const std::string& name) {
    std::string k = lowerCase(name);
    std::replace(k.begin(), k.end(), '\\', '/');
    return vok::base::stripExtension(k);
}

std::size_t Q3Shaderlist::parse(const std::string& text, const char* source) {
    if (!source) source = "shader script";
    Tokenizer tok(text);
    std::size_t added = 0;
    Token t;
    while (tok.next(t)) {
        if (t.text == "}") {
            warn(source, tok.line(), "unexpected '}'");
            continue;
        }
        if (t.text == "{") {
            // A body without a name: skip it whole.
            warn(source, tok.line(), "'{' without a shader name");
            int depth = 1;
            while (depth > 0 && tok.next(t)) depth += t.text == "{" ? 1 : t.text == "}" ? -1 : 0;
            continue;
        }
        const std::string shaderName = t.text;
        const Token* open = tok.peek();
        if (!open) {
            warn(source, tok.line(), "shader " + shaderName + ": unexpected end of file");
            break;
        }
        if (open->text != "{") {
            // Not a shader; the next word may start one.
            warn(source, tok.line(), "shader " + shaderName + ": expected '{'");
            continue;
        }
        tok.next(t);

        Q3ShaderInfo info;
        info.name = key(shaderName);
        std::string stageTexture, editorImage;
        int depth = 1, stage = -1;
        bool ok = true;
        while (depth > 0) {
            if (!tok.next(t)) {
                warn(source, tok.line(), "shader " + shaderName + ": unexpected end of file");
                ok = false;
                break;
            }
            if (t.text == "{") {
                if (depth == 1) {
                    depth = 2;
                    ++stage;
                    continue;
                }
                warn(source, tok.line(), "shader " + shaderName + ": braces nested too deep");
                ok = false;
                int d = depth + 1;
                while (d > 0 && tok.next(t)) d += t.text == "{" ? 1 : t.text == "}" ? -1 : 0;
                break;
            }
            if (t.text == "}") {
                --depth;
                continue;
            }
            // A directive and its arguments: the rest of its line.
            const std::string word = lowerCase(t.text);
            std::vector<std::string> args;
            while (const Token* p = tok.peek()) {
                if (p->newLine || p->text == "{" || p->text == "}") break;
                tok.next(t);
                args.push_back(t.text);
            }
            if (depth == 1) {
                if (word == "surfaceparm" && !args.empty()) {
                    std::string parm = lowerCase(args[0]);
                    if (parm == "sky") info.sky = true;
                    else if (parm == "nodraw") info.nodraw = true;
                    else if (parm == "trans") info.translucent = true;
                } else if (word == "qer_editorimage" && !args.empty()) {
                    if (editorImage.empty()) editorImage = args[0];
                } else if (word == "cull" && !args.empty()) {
                    std::string mode = lowerCase(args[0]);
                    if (mode == "none" || mode == "disable" || mode == "twosided") info.twoSided = true;
                }
            } else {
                if ((word == "map" || word == "clampmap") && !args.empty()) {
                    if (stageTexture.empty() && args[0][0] != '$') stageTexture = args[0];
                } else if (word == "animmap" && args.size() >= 2) {
                    if (stageTexture.empty() && args[1][0] != '$') stageTexture = args[1];
                } else if (word == "blendfunc" && stage == 0 && !args.empty()) {
                    if (args.size() == 1) {
                        info.translucent = true;  // add, filter, blend
                    } else if (!(lowerCase(args[0]) == "gl_one" && lowerCase(args[1]) == "gl_zero")) {
                        info.translucent = true;
                    }
                } else if (word == "alphafunc" && stage == 0) {
                    info.alphaTested = true;
                }
            }
        }
        if (!ok) continue;
        info.texture = !stageTexture.empty() ? stageTexture : editorImage;
        std::string k = info.name.STLstring();
        if (!k.empty() && shaders_.emplace(k, std::move(info)).second) ++added;
    }
    return added;
}

std::size_t Q3Shaderlist::scanForShaders() {
    shaders_.clear();
    if (!PHYSFS_isInit()) {
        vok::base::log("Q3Shaderlist", vok::base::LOG_WARNING) << "PhysicsFS is not initialised; no shader scripts\n";
        return 0;
    }
    char** list = PHYSFS_enumerateFiles("scripts");
    if (!list) return 0;
    std::vector<std::string> files;
    for (char** f = list; *f; ++f)
        if (endsWithNoCase(*f, ".shader")) files.emplace_back(*f);
    PHYSFS_freeList(list);
    std::sort(files.begin(), files.end());

    for (const std::string& f : files) {
        std::string path = "scripts/" + f;
        vok::base::Localfile file;
        if (!file.open(path, "rb")) {
            vok::base::log("Q3Shaderlist", vok::base::LOG_WARNING) << path << " could not be opened\n";
            continue;
        }
        std::vector<unsigned char> bytes = file.readAll();
        parse(std::string(bytes.begin(), bytes.end()), path.c_str());
    }
    return shaders_.size();
}

const Q3ShaderInfo* Q3Shaderlist::find(const vok::base::String& name) const {
    auto it = shaders_.find(key(name.STLstring()));
    return it == shaders_.end() ? nullptr : &it->second;
}

}  // namespace vok::scene
