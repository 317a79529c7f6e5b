// The .gui reader and the element store.
//
// A .gui text is a flat run of blocks "{ key value ... }", read as vok::base::WordReader's
// words and values. Only a key or value that begins with '"' loses its first and last
// characters.
#include <string>

#include "ui/ui_local.h"
#include "vok/base/Log.h"
#include "vok/base/Streamable.h"
#include "vok/base/WordReader.h"

// The list owns every element and UI_FreeElements deletes them. The table points to the same
// objects by name. Unnamed elements are only in the list, and for a duplicate name the later block
// replaces the earlier one in the table.
std::list<UIElement*> uiElementList;
std::map<std::string, UIElement*> uiElementTable;

namespace {

const char* const kMissingBrace = "UI_Load: ERROR: missing '{'\n";
const char* const kUnexpectedEnd = "UI_Load: ERROR: unexpected end of ui string\n";

using vok::base::WordReader;

enum class BlockEnd { Brace, TextEnd, Error };

// Reads the pairs of one block after its "{". Keys and values share one buffer: a value read
// that finds no word takes the key word as it was read.
BlockEnd readBlock(WordReader& words, std::string& buffer, GuiBlock& block) {
    for (;;) {
        // Text ending where a key or "}" is expected counts as an unclosed block.
        if (words.word(buffer).ended) return BlockEnd::Error;
        if (buffer == "}") return BlockEnd::Brace;
        const std::string key = words.strip(buffer);

        const WordReader::ValueRead r = words.value(buffer);
        if (!r.closed) return BlockEnd::Error;
        const std::string value = words.strip(buffer);

        // Pairs beyond kMaxGuiPairs are only counted, so UI_Load can report how many were dropped.
        if (block.pairs.size() < static_cast<std::size_t>(kMaxGuiPairs))
            block.pairs.emplace_back(key, value);
        else
            ++block.droppedPairs;
        // Only "menu" and "button" set the type; a later such pair replaces an earlier one. A
        // block left untyped is dropped with all its pairs.
        if (key == "type" && (value == "menu" || value == "button")) block.type = value;
        // The text ended right after this value, so the block is kept even without its "}".
        if (r.ended) return BlockEnd::TextEnd;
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
    // Only "menu" and "button" blocks are kept by the parser, so every other type here is a
    // button.
    return new UIButton;
}

}  // namespace

GuiText UI_ParseGui(const std::string& input) {
    GuiText out;
    // The text is cut at the first NUL. With none, find returns npos and the whole input is kept.
    const std::string text = input.substr(0, input.find('\0'));
    WordReader words(text, WordReader::STRIP_QUOTED_ONLY);
    std::string buffer;
    for (;;) {
        // Running out of text where a "{" is expected is the normal end.
        if (words.word(buffer).ended) break;
        if (buffer != "{") {
            out.log.push_back(kMissingBrace);
            break;
        }
        GuiBlock block;
        const BlockEnd end = readBlock(words, buffer, block);
        if (end == BlockEnd::Error) {
            out.log.push_back(kUnexpectedEnd);
            break;
        }
        if (!block.type.empty()) out.blocks.push_back(std::move(block));
        else ++out.untypedBlocks;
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
    // Elements and open menus are cleared before parsing, so a text that fails to parse leaves no
    // menus behind.
    UI_FreeElements();
    openMenus.clear();
    menuPauseFlags.clear();

    vok::base::String text;
    stream.readStr(text, 0);
    GuiText gui = UI_ParseGui(text.STLstring());

    for (const GuiBlock& block : gui.blocks) {
        UIElement* element = makeElement(block.type);
        std::string name;
        // Pairs are applied in file order, so an element sees its "name" only from that pair on.
        // The local name keeps the last one for the warnings.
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
        // The name is read after every pair is applied, so the last "name" pair decides the table
        // key.
        if (!element->name().empty()) uiElementTable[element->name()] = element;
    }
    // Parse errors are logged after the elements built from the blocks before the error.
    for (const std::string& line : gui.log) vok::base::logstream() << line;
}

UIElement* UI_FindElement(std::string name) {
    auto it = uiElementTable.find(name);
    return it == uiElementTable.end() ? nullptr : it->second;
}

bool UI_PointInRect(const vok::math::FloatRectangle& rect, float x, float y) {
    // Both edges are included. A rectangle with a negative width or height contains no point.
    return x >= rect.x && y >= rect.y && x - rect.x <= rect.width && y - rect.y <= rect.height;
}
