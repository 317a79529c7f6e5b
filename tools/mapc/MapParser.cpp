/*
 * Reads .map text in two passes: tokenize splits it into words, quoted strings, braces and
 * parentheses, each tagged with its source line and closed by one End token, then Parser walks
 * that token list by recursive descent, from entity to brush to side, filling MapEntity records.
 * The first problem stops everything: the failing step writes message and line into the shared
 * MapParseError and returns false up the chain. Curved patches are skipped with a warning, while
 * brushDef formats are refused. Parser keeps references to the token vector, the error and the
 * warning list, so these must outlive it.
 */
#include "tools/mapc/MapParser.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace mapc {

// A linear scan that returns the first match, so for a key repeated in an entity the earliest
// value wins. The pointer refers into keys and stays valid only while keys is not changed.
const std::string* MapEntity::value(const std::string& key) const {
    for (const auto& kv : keys)
        if (kv.first == key) return &kv.second;
    return nullptr;
}

namespace {

// End is appended once after the last real token, so the parser always has a token to inspect.
enum class Tok { Word, String, Open, Close, LParen, RParen, End };

struct Token {
    Tok type = Tok::End;
    std::string text;
    int line = 0;
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
// Characters that end an unquoted word, so in a"b" the quote starts a separate String token.
bool isDelimiter(char c) { return isSpace(c) || c == '{' || c == '}' || c == '(' || c == ')' || c == '"'; }

// Strings have no escapes and end at the next '"'; for example "classname" "worldspawn" gives two
// String tokens. On failure, out keeps the tokens read so far.
bool tokenize(const std::string& s, std::vector<Token>& out, MapParseError& err) {
    size_t i = 0;
    int line = 1;
    const size_t n = s.size();
    while (true) {
        // NUL bytes are skipped like whitespace.
        while (i < n && (isSpace(s[i]) || s[i] == '\0')) {
            if (s[i] == '\n') ++line;
            ++i;
        }
        if (i >= n) break;
        // Only "//" at the start of a token opens a comment; a single '/' or a "//" inside a word
        // stays part of the word.
        if (s[i] == '/' && i + 1 < n && s[i + 1] == '/') {
            while (i < n && s[i] != '\n') ++i;
            continue;
        }
        Token t;
        t.line = line;
        char c = s[i];
        if (c == '{' || c == '}' || c == '(' || c == ')') {
            t.type = c == '{' ? Tok::Open : c == '}' ? Tok::Close : c == '(' ? Tok::LParen : Tok::RParen;
            t.text = std::string(1, c);
            ++i;
        } else if (c == '"') {
            size_t start = ++i;
            while (i < n && s[i] != '"' && s[i] != '\n') ++i;
            // A newline or end of text before the closing quote is an error, reported at the line
            // of the opening quote because line has not advanced.
            if (i >= n || s[i] != '"') {
                err = {"unterminated quoted string", line};
                return false;
            }
            t.type = Tok::String;
            t.text = s.substr(start, i - start);
            ++i;
        } else {
            size_t start = i;
            while (i < n && !isDelimiter(s[i]) && s[i] != '\0') ++i;
            t.type = Tok::Word;
            t.text = s.substr(start, i - start);
        }
        out.push_back(std::move(t));
    }
    // End carries the last line, so "never closed" errors found at end of file still have a line.
    Token end;
    end.line = line;
    out.push_back(end);
    return true;
}

std::string describe(const Token& t) {
    switch (t.type) {
        case Tok::End: return "end of file";
        case Tok::String: return "\"" + t.text + "\"";
        default: return "'" + t.text + "'";
    }
}

// The whole text must be consumed: "12abc" stops after 12 and fails. Overflow, "inf" and "nan"
// (which strtod accepts) are rejected, and out is left unchanged on any failure.
bool parseNumber(const std::string& text, double& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(v)) return false;
    out = v;
    return true;
}

bool parseInt(const std::string& text, int& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    // long may be wider than int, so the 32-bit range is checked explicitly before the cast.
    if (end != text.c_str() + text.size() || errno == ERANGE || v < -2147483647L - 1 || v > 2147483647L)
        return false;
    out = static_cast<int>(v);
    return true;
}

class Parser {
public:
    Parser(std::vector<Token>& tokens, MapParseError& err, std::vector<std::string>& warnings)
        : toks_(tokens), err_(err), warnings_(warnings) {}

    bool parse(std::vector<MapEntity>& entities) {
        while (peek().type != Tok::End) {
            const Token& t = next();
            if (t.type == Tok::Close) return fail("unexpected '}' without a matching '{'", t.line);
            if (t.type != Tok::Open) return fail("expected '{' to open an entity, found " + describe(t), t.line);
            MapEntity e;
            e.line = t.line;
            if (!parseEntity(e)) return false;
            entities.push_back(std::move(e));
        }
        return true;
    }

private:
    const Token& peek() const { return toks_[pos_]; }
    // Never moves past the last token, so calls at the end keep returning End and every loop is
    // bound to see it.
    const Token& next() {
        const Token& t = toks_[pos_];
        if (pos_ + 1 < toks_.size()) ++pos_;
        return t;
    }
    // Returns false so callers can write return fail(...).
    bool fail(const std::string& msg, int line) {
        err_ = {msg, line};
        return false;
    }

    // Inside an entity, quoted strings come in key/value pairs and '{' begins a brush; any other
    // token, such as an unquoted word, is an error.
    bool parseEntity(MapEntity& e) {
        while (true) {
            const Token& t = next();
            switch (t.type) {
                case Tok::End: return fail("'{' of this entity is never closed", e.line);
                case Tok::Close: return true;
                case Tok::String: {
                    std::string key = t.text;
                    const Token& v = next();
                    // An End after a key is reported at the entity's opening line, like an
                    // unclosed entity.
                    if (v.type == Tok::End) return fail("'{' of this entity is never closed", e.line);
                    if (v.type != Tok::String)
                        return fail("expected a quoted value after key \"" + key + "\", found " + describe(v), v.line);
                    e.keys.emplace_back(key, v.text);
                    break;
                }
                case Tok::Open: {
                    MapBrush b;
                    b.line = t.line;
                    bool keep = true;
                    if (!parseBrush(b, keep)) return false;
                    if (keep) e.brushes.push_back(std::move(b));
                    break;
                }
                default: return fail("unexpected " + describe(t) + " in entity", t.line);
            }
        }
    }

    // Counts nested braces so that the inner blocks of a patch do not end the skip early.
    bool skipBlock(int openLine) {
        // The brush's '{' is consumed; skip up to its matching '}'.
        int depth = 1;
        while (depth > 0) {
            const Token& t = next();
            if (t.type == Tok::End) return fail("'{' of this brush is never closed", openLine);
            if (t.type == Tok::Open) ++depth;
            if (t.type == Tok::Close) --depth;
        }
        return true;
    }

    bool parseBrush(MapBrush& b, bool& keep) {
        // peek looks at the first token without consuming it, so a classic brush's first '(' is
        // still there for the side loop.
        if (peek().type == Tok::Word) {
            const std::string& w = peek().text;
            if (w == "patchDef2" || w == "patchDef3") {
                warnings_.push_back("line " + std::to_string(peek().line) + ": curved patch skipped");
                keep = false;
                return skipBlock(b.line);
            }
            if (w == "brushDef" || w == "brushDef3")
                return fail("brush format '" + w + "' is not supported (use the classic format)", peek().line);
        }
        // An empty brush "{ }" is accepted with no sides.
        while (true) {
            const Token& t = next();
            if (t.type == Tok::End) return fail("'{' of this brush is never closed", b.line);
            if (t.type == Tok::Close) return true;
            if (t.type != Tok::LParen) return fail("expected '(' to start a brush side, found " + describe(t), t.line);
            MapSide side;
            side.line = t.line;
            if (!parseSide(side)) return false;
            b.sides.push_back(std::move(side));
        }
    }

    // The token is consumed even when it is not a number, and the error names that token's line.
    bool number(double& out, const char* what) {
        const Token& t = next();
        if (t.type != Tok::Word || !parseNumber(t.text, out))
            return fail(std::string("expected ") + what + ", found " + describe(t), t.line);
        return true;
    }

    // Expects ( x y z ) ( x y z ) ( x y z ) texture xoff yoff rotation xscale yscale, optionally
    // followed by contents, flags and value.
    bool parseSide(MapSide& s) {
        // The first '(' is consumed.
        for (int p = 0; p < 3; ++p) {
            if (p > 0) {
                const Token& t = next();
                if (t.type != Tok::LParen) return fail("expected '(' of a plane point, found " + describe(t), t.line);
            }
            for (int a = 0; a < 3; ++a) {
                if (!number(s.points[p][a], "a coordinate")) return false;
                // pos_ - 1 is the coordinate just read, because next always advances while the End
                // token still lies ahead. Coordinates beyond 1e6 in magnitude are rejected.
                if (std::fabs(s.points[p][a]) > 1e6) return fail("coordinate out of range", toks_[pos_ - 1].line);
            }
            const Token& t = next();
            if (t.type != Tok::RParen) return fail("expected ')' after a plane point, found " + describe(t), t.line);
        }
        const Token& tex = next();
        if (tex.type != Tok::Word && tex.type != Tok::String)
            return fail("expected a texture name, found " + describe(tex), tex.line);
        // A quoted "" texture name is rejected.
        if (tex.text.empty()) return fail("empty texture name", tex.line);
        s.texture = tex.text;
        if (!number(s.shift[0], "the texture x offset") || !number(s.shift[1], "the texture y offset") ||
            !number(s.rotate, "the texture rotation") || !number(s.scale[0], "the texture x scale") ||
            !number(s.scale[1], "the texture y scale"))
            return false;
        // The trailing integers are present only if a word follows the scale; once started, all
        // three are required, so a lone "0" followed by '(' fails.
        if (peek().type == Tok::Word) {
            int* flags[3] = {&s.contents, &s.flags, &s.value};
            for (int i = 0; i < 3; ++i) {
                const Token& t = next();
                if (t.type != Tok::Word || !parseInt(t.text, *flags[i]))
                    return fail("expected an integer (content flags, surface flags, value), found " + describe(t),
                                t.line);
            }
        }
        return true;
    }

    std::vector<Token>& toks_;
    size_t pos_ = 0;
    MapParseError& err_;
    std::vector<std::string>& warnings_;
};

}  // namespace

// Entities completed before an error stay appended to entities; error is written only on failure.
bool MAPC_ParseMap(const std::string& text, std::vector<MapEntity>& entities, MapParseError& error,
                   std::vector<std::string>& warnings) {
    std::vector<Token> tokens;
    if (!tokenize(text, tokens, error)) return false;
    Parser p(tokens, error, warnings);
    return p.parse(entities);
}

}  // namespace mapc
