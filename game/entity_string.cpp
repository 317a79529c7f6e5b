// The one reader of entity strings: blocks in braces of "key" "value" pairs, read as words.
#include "game/entity_string.h"

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Words as a stream's word extraction reads them. ended: the read reached the end of the text
// (no word was left, or the word is the last thing in the text).
class WordReader {
public:
    explicit WordReader(const std::string& text) : text_(text) {}

    bool read(std::string& word, bool& ended) {
        const std::size_t n = text_.size();
        while (pos_ < n && isSpace(text_[pos_])) ++pos_;
        if (pos_ >= n) {
            ended = true;
            return false;
        }
        const std::size_t start = pos_;
        while (pos_ < n && !isSpace(text_[pos_])) ++pos_;
        word.assign(text_, start, pos_ - start);
        ended = pos_ >= n;
        return true;
    }

private:
    const std::string& text_;
    std::size_t pos_ = 0;
};

// The word without its first and last character.
std::string stripEnds(const std::string& word) {
    return word.size() >= 2 ? word.substr(1, word.size() - 2) : std::string();
}

void fail(ParsedEntityString& out, EntityStringError error) {
    out.error = error;
    out.message = error == EntityStringError::MissingBrace ? "G_LoadEntities: ERROR: missing '{'\n"
                                                           : "G_LoadEntities: ERROR: unexpected end of entstring\n";
}

}  // namespace

ParsedEntityString G_ParseEntityString(const std::string& text) {
    ParsedEntityString out;
    WordReader reader(text);
    std::string word;
    bool ended = false;

    for (;;) {
        if (!reader.read(word, ended) || ended) return out;
        if (word != "{") {
            fail(out, EntityStringError::MissingBrace);
            return out;
        }
        out.blocks.emplace_back();
        EntityBlock& block = out.blocks.back();

        for (;;) {
            if (!reader.read(word, ended) || ended) {
                fail(out, EntityStringError::UnexpectedEnd);
                return out;
            }
            if (word == "}") break;

            EntityPair pair;
            pair.key = stripEnds(word);
            if (!reader.read(word, ended)) {
                fail(out, EntityStringError::UnexpectedEnd);
                return out;
            }
            std::string value = word;
            // A quoted value runs on to the first word that ends with a quote.
            if (value[0] == '"' && value.back() != '"') {
                do {
                    if (ended || !reader.read(word, ended)) {
                        fail(out, EntityStringError::UnexpectedEnd);
                        return out;
                    }
                    value += ' ';
                    value += word;
                } while (word.back() != '"');
            }
            pair.value = stripEnds(value);
            block.pairs.push_back(std::move(pair));
            if (ended) break;
        }
        block.complete = true;
        if (ended) return out;
    }
}
