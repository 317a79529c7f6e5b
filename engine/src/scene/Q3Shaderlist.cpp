#include "vok/scene/Q3Shaderlist.h"

#include <physfs.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "vok/base/Localfile.h"
#include "vok/base/Log.h"
#include "vok/base/Searchpath.h"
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

    // A token taken by peek is returned here first, so peek followed by next yields the same
    // token.
    bool next(Token& out) {
        if (peeked_) {
            peeked_ = false;
            out = peek_;
            return true;
        }
        return read(out);
    }
    // Returns nullptr at the end of the text; the pointer stays valid only until the next call to
    // next or peek.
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
        // The first token of the whole text counts as starting a line, like any token after a
        // newline.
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
            // Stops before the newline, so the whitespace loop on the next pass counts the line
            // and marks the following token as starting a line.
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
                // An unterminated block comment leaves i_ at n or n-1; the clamp keeps i_ from
                // passing the end.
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
            // A bare word ends at a brace too, so "map{" gives the two tokens "map" and "{".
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

// Reads tokens until depth braces more have closed than opened (or the text ends).
void skipBraces(Tokenizer& tok, int depth) {
    Token t;
    while (depth > 0 && tok.next(t)) depth += t.text == "{" ? 1 : t.text == "}" ? -1 : 0;
}

// The arguments of a directive: the rest of its line, up to a brace.
std::vector<std::string> readArguments(Tokenizer& tok) {
    std::vector<std::string> args;
    Token t;
    while (const Token* p = tok.peek()) {
        // Arguments must share the directive's line: a token that starts a new line begins the
        // next directive and is left unread.
        if (p->newLine || p->text == "{" || p->text == "}") break;
        tok.next(t);
        args.push_back(t.text);
    }
    return args;
}

// What a shader's body has told so far.
struct ShaderBody {
    Q3ShaderInfo info;
    std::string stageTexture, editorImage;
    int stage = -1;  // index of the current stage; -1 before the first
};

// A directive outside the stages.
void readGlobalDirective(const std::string& word, const std::vector<std::string>& args, ShaderBody& body) {
    // Global directives are only recognised with at least one argument; a bare keyword is ignored.
    if (args.empty()) return;
    if (word == "surfaceparm") {
        const std::string parm = lowerCase(args[0]);
        if (parm == "sky") body.info.sky = true;
        else if (parm == "nodraw") body.info.nodraw = true;
        else if (parm == "trans") body.info.translucent = true;
    } else if (word == "qer_editorimage") {
        if (body.editorImage.empty()) body.editorImage = args[0];
    } else if (word == "cull") {
        const std::string mode = lowerCase(args[0]);
        if (mode == "none" || mode == "disable" || mode == "twosided") body.info.twoSided = true;
    }
}

// A directive inside a stage: the first image named by any stage is the texture; blending and
// alpha testing count in the first stage only.
void readStageDirective(const std::string& word, const std::vector<std::string>& args, ShaderBody& body) {
    if ((word == "map" || word == "clampmap") && !args.empty()) {
        // Image names beginning with '$' are not taken as the texture, and a later stage may still
        // supply one.
        if (body.stageTexture.empty() && args[0][0] != '$') body.stageTexture = args[0];
    } else if (word == "animmap" && args.size() >= 2) {
        // The first argument of animmap is skipped and its second is taken as the image.
        if (body.stageTexture.empty() && args[1][0] != '$') body.stageTexture = args[1];
    } else if (word == "blendfunc" && body.stage == 0 && !args.empty()) {
        // One argument: add, filter or blend; two: anything but "GL_ONE GL_ZERO" blends.
        if (args.size() == 1 || !(lowerCase(args[0]) == "gl_one" && lowerCase(args[1]) == "gl_zero"))
            body.info.translucent = true;
    } else if (word == "alphafunc" && body.stage == 0) {
        body.info.alphaTested = true;
    }
}

// The body of shader name after its opening brace, up to its closing one. False (with a
// warning, the rest of the body skipped) when it is cut off or nests braces too deep.
bool readShaderBody(Tokenizer& tok, const std::string& name, const char* source, ShaderBody& body) {
    // Depth 1 is the shader body itself and depth 2 is inside a stage; no deeper level is
    // accepted.
    int depth = 1;
    Token t;
    while (depth > 0) {
        if (!tok.next(t)) {
            warn(source, tok.line(), "shader " + name + ": unexpected end of file");
            return false;
        }
        if (t.text == "{") {
            // A third opening brace is refused; skipBraces with 3 consumes tokens until this
            // brace, the stage and the body have all closed, e.g. "{ } } }".
            if (depth == 2) {
                warn(source, tok.line(), "shader " + name + ": braces nested too deep");
                skipBraces(tok, depth + 1);
                return false;
            }
            depth = 2;
            // Each stage opening advances the index, so the first stage is 0 and blend and alpha
            // directives apply only there.
            ++body.stage;
            continue;
        }
        if (t.text == "}") {
            --depth;
            continue;
        }
        const std::string word = lowerCase(t.text);
        const std::vector<std::string> args = readArguments(tok);
        if (depth == 1)
            readGlobalDirective(word, args, body);
        else
            readStageDirective(word, args, body);
    }
    // A stage image is preferred over the editor image; with neither, the texture stays empty.
    body.info.texture = !body.stageTexture.empty() ? body.stageTexture : body.editorImage;
    return true;
}

}  // namespace

std::string Q3Shaderlist::key(const std::string& name) {
    // Example: "Textures\Base\Wall.TGA" becomes "textures/base/wall.tga" before stripExtension is
    // applied to it.
    std::string k = lowerCase(name);
    std::replace(k.begin(), k.end(), '\\', '/');
    return vok::base::stripExtension(k);
}

std::size_t Q3Shaderlist::parse(const std::string& text, const char* source) {
    // Only used to label warnings.
    if (!source) source = "shader script";
    Tokenizer tok(text);
    std::size_t added = 0;
    Token t;
    while (tok.next(t)) {
        // A stray closing brace is reported and dropped; parsing goes on with the next token.
        if (t.text == "}") {
            warn(source, tok.line(), "unexpected '}'");
            continue;
        }
        if (t.text == "{") {
            warn(source, tok.line(), "'{' without a shader name");
            // A body without a name is skipped as a whole, so that its contents are not read as
            // shader names.
            skipBraces(tok, 1);
            continue;
        }
        const std::string name = t.text;
        const Token* open = tok.peek();
        if (!open) {
            warn(source, tok.line(), "shader " + name + ": unexpected end of file");
            break;
        }
        // The peeked token is not consumed here, so the next loop pass reads it as a possible
        // shader name.
        if (open->text != "{") {
            // Not a shader; the next word may start one.
            warn(source, tok.line(), "shader " + name + ": expected '{'");
            continue;
        }
        tok.next(t);
        ShaderBody body;
        body.info.name = key(name);
        // A shader whose body failed is not added, even partly.
        if (!readShaderBody(tok, name, source, body)) continue;
        const std::string k = body.info.name.STLstring();
        // emplace leaves an existing entry untouched, so only names not seen before are added and
        // counted; an empty key is never stored.
        if (!k.empty() && shaders_.emplace(k, std::move(body.info)).second) ++added;
    }
    return added;
}

std::size_t Q3Shaderlist::scanIfSearchPathChanged() {
    // The first call always scans; later calls scan again only when the search path generation has
    // moved on.
    if (scans_ == 0 || vok::base::searchPathGeneration() != scannedGeneration_) scanForShaders();
    return shaders_.size();
}

std::size_t Q3Shaderlist::scanForShaders() {
    shaders_.clear();
    ++scans_;
    // The generation is recorded even when PhysicsFS is not ready, so a later
    // scanIfSearchPathChanged retries only after the search path changes.
    scannedGeneration_ = vok::base::searchPathGeneration();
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
    // Sorting fixes which file wins when two define the same shader: the one whose name sorts
    // first.
    std::sort(files.begin(), files.end());

    for (const std::string& f : files) {
        std::string path = "scripts/" + f;
        vok::base::Localfile file;
        if (!file.open(path, "rb")) {
            vok::base::log("Q3Shaderlist", vok::base::LOG_WARNING) << path << " could not be opened\n";
            continue;
        }
        std::vector<unsigned char> bytes = file.readAll();
        // The per-file count from parse is not needed; the table size is returned instead.
        parse(std::string(bytes.begin(), bytes.end()), path.c_str());
    }
    return shaders_.size();
}

const Q3ShaderInfo* Q3Shaderlist::find(const vok::base::String& name) const {
    // The name goes through the same key() as stored names, so case, slashes and the extension do
    // not matter.
    auto it = shaders_.find(key(name.STLstring()));
    return it == shaders_.end() ? nullptr : &it->second;
}

}  // namespace vok::scene
