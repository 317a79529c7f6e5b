// The one reader of entity strings: blocks in braces of "key" "value" pairs, read as words.
#include "game/entity_string.h"

#include "vok/base/WordReader.h"

namespace {

// The caller returns right after this, so only one error is ever recorded, together with its log
// line.
void fail(ParsedEntityString& out, EntityStringError error) {
    out.error = error;
    out.message = error == EntityStringError::MissingBrace ? "G_LoadEntities: ERROR: missing '{'\n"
                                                           : "G_LoadEntities: ERROR: unexpected end of entstring\n";
}

}  // namespace

ParsedEntityString G_ParseEntityString(const std::string& text) {
    ParsedEntityString out;
    // Keys and values lose their ends whether quoted or not.
    vok::base::WordReader reader(text);
    std::string word;

    for (;;) {
        const vok::base::WordReader::Read open = reader.word(word);
        // Running out of words between blocks, or reaching the end of the text with this word,
        // finishes with no error.
        if (!open.found || open.ended) return out;
        if (word != "{") {
            fail(out, EntityStringError::MissingBrace);
            return out;
        }
        // The block is added before its pairs, so an error inside it leaves it in blocks with
        // complete false.
        out.blocks.emplace_back();
        EntityBlock& block = out.blocks.back();

        bool ended = false;
        for (;;) {
            const vok::base::WordReader::Read key = reader.word(word);
            // Text that ends where a key or '}' is expected gives UnexpectedEnd.
            if (!key.found || key.ended) {
                fail(out, EntityStringError::UnexpectedEnd);
                return out;
            }
            if (word == "}") break;

            EntityPair pair;
            pair.key = reader.strip(word);
            const vok::base::WordReader::ValueRead value = reader.value(word);
            // A value that is missing or not closed gives UnexpectedEnd, and the key read for it
            // is not stored.
            if (!value.found || !value.closed) {
                fail(out, EntityStringError::UnexpectedEnd);
                return out;
            }
            pair.value = reader.strip(word);
            block.pairs.push_back(std::move(pair));
            // A value that reaches the end of the text completes the block without its '}' and
            // ends the reading.
            if (value.ended) {
                ended = true;
                break;
            }
        }
        block.complete = true;
        if (ended) return out;
    }
}
