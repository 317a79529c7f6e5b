// The .gui reader and the element store.
//
// A .gui text is a flat run of blocks "{ key value ... }". Tokens are maximal runs of
// non-whitespace; there are no comments or escapes. A key or value that begins with '"' loses
// its first and last characters; a value that opens a quote without closing it runs on over the
// following tokens, joined by single blanks.
#include <string>

#include "ui/ui_local.h"
#include "vok/base/Log.h"
#include "vok/base/Streamable.h"

std::list<UIElement*> uiElementList;
std::map<std::string, UIElement*> uiElementTable;

namespace {

const char* const kMissingBrace = "UI_Load: ERROR: missing '{'\n";
const char* const kUnexpectedEnd = "UI_Load: ERROR: unexpected end of ui string\n";

bool isGuiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Reads tokens into one buffer that keys and values share: a read that finds only whitespace
// leaves the buffer as it was.
class GuiTokens {
public:
    explicit GuiTokens(const std::string& text) : text_(text) {}

    struct Read {
        bool found;  // a token was read into the buffer
        bool atEnd;  // the read reached the end of the text
    };
    Read read(std::string& token) {
        while (pos_ < text_.size() && isGuiSpace(text_[pos_])) ++pos_;
        if (pos_ >= text_.size()) return {false, true};
        const std::size_t start = pos_;
        while (pos_ < text_.size() && !isGuiSpace(text_[pos_])) ++pos_;
        token.assign(text_, start, pos_ - start);
        return {true, pos_ >= text_.size()};
    }

private:
    const std::string& text_;
    std::size_t pos_ = 0;
};

bool startsWithQuote(const std::string& s) { return !s.empty() && s.front() == '"'; }
bool endsWithQuote(const std::string& s) { return !s.empty() && s.back() == '"'; }

// Drops the first and the last character (a single character leaves nothing).
std::string stripEnds(const std::string& s) { return s.size() < 2 ? std::string() : s.substr(1, s.size() - 2); }

enum class BlockEnd { Brace, TextEnd, Error };

// Reads the pairs of one block after its "{".
BlockEnd readBlock(GuiTokens& tokens, std::string& buffer, GuiBlock& block) {
    for (;;) {
        if (tokens.read(buffer).atEnd) return BlockEnd::Error;
        if (buffer == "}") return BlockEnd::Brace;
        const std::string key = startsWithQuote(buffer) ? stripEnds(buffer) : buffer;

        GuiTokens::Read r = tokens.read(buffer);
        std::string value = buffer;
        if (startsWithQuote(value) && value.size() > 1 && !endsWithQuote(value)) {
            do {
                r = tokens.read(buffer);
                if (!r.found) return BlockEnd::Error;
                value += ' ';
                value += buffer;
            } while (!endsWithQuote(buffer));
        }
        if (startsWithQuote(value)) value = stripEnds(value);

        if (block.pairs.size() < static_cast<std::size_t>(kMaxGuiPairs))
            block.pairs.emplace_back(key, value);
        else
            ++block.droppedPairs;
        if (key == "type" && (value == "menu" || value == "button")) block.type = value;
        if (r.atEnd) return BlockEnd::TextEnd;
    }
}

bool isKnownKey(const std::string& type, const std::string& key) {
    static const char* const common[] = {"parent", "type", "name", "location"};
    static const char* const button[] = {"image_up", "image_down", "cinematic", "text", "actiontype", "action",
                                         "deactivate"};
    static const char* const menu[] = {"background", "element"};
    for (const char* k : common)
        if (key == k) return true;
    if (type == "button")
        for (const char* k : button)
            if (key == k) return true;
    if (type == "menu")
        for (const char* k : menu)
            if (key == k) return true;
    return false;
}

UIElement* makeElement(const std::string& type) {
    if (type == "menu") return new UIMenu;
    return new UIButton;
}

}  // namespace

GuiText UI_ParseGui(const std::string& input) {
    GuiText out;
    const std::string text = input.substr(0, input.find('\0'));
    GuiTokens tokens(text);
    std::string buffer;
    for (;;) {
        if (tokens.read(buffer).atEnd) break;
        if (buffer != "{") {
            out.log.push_back(kMissingBrace);
            break;
        }
        GuiBlock block;
        const BlockEnd end = readBlock(tokens, buffer, block);
        if (end == BlockEnd::Error) {
            out.log.push_back(kUnexpectedEnd);
            break;
        }
        if (!block.type.empty()) out.blocks.push_back(std::move(block));
        if (end == BlockEnd::TextEnd) break;
    }
    return out;
}

void UI_FreeElements() {
    for (UIElement* e : uiElementList) delete e;
    uiElementList.clear();
    uiElementTable.clear();
}

void UI_Load(vok::base::Streamable& stream) {
    UI_FreeElements();
    openMenus.clear();
    menuPauseFlags.clear();

    vok::base::String text;
    stream.readStr(text, 0);
    GuiText gui = UI_ParseGui(text.STLstring());

    for (const GuiBlock& block : gui.blocks) {
        UIElement* element = makeElement(block.type);
        std::string name;
        for (const auto& [key, value] : block.pairs) {
            if (key == "name") name = value;
            element->setProperty(key, value);
        }
        for (const auto& [key, value] : block.pairs)
            if (!isKnownKey(block.type, key))
                vok::base::log("UI_Load", vok::base::LOG_WARNING)
                    << "unknown key \"" << key << "\" in " << block.type << " \"" << name << "\"\n";
        if (block.droppedPairs > 0)
            vok::base::log("UI_Load", vok::base::LOG_WARNING)
                << block.type << " \"" << name << "\": " << block.droppedPairs << " pairs beyond "
                << kMaxGuiPairs << " dropped\n";
        uiElementList.push_back(element);
        if (!element->name().empty()) uiElementTable[element->name()] = element;
    }
    for (const std::string& line : gui.log) vok::base::logstream() << line;
}

UIElement* UI_FindElement(std::string name) {
    auto it = uiElementTable.find(name);
    return it == uiElementTable.end() ? nullptr : it->second;
}

bool UI_PointInRect(const vok::math::FloatRectangle& rect, float x, float y) {
    return x >= rect.x && y >= rect.y && x - rect.x <= rect.width && y - rect.y <= rect.height;
}
