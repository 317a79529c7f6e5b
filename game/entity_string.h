// The one reader of entity strings: text to blocks of key/value pairs, with the error that
// ended the reading. It holds no game state; the loader, the tools and the tests call it.
//
// Words, values and the end of the text are vok::base::WordReader's. A block is "{", then pairs,
// then "}"; a key is one word and a value one word or a quoted run, both without their first
// and last character, quoted or not. A final "}" must be followed by whitespace, and a key must
// have a value. Cost: one pass over the text; every pair is copied once.
#pragma once

#include <string>
#include <vector>

struct EntityPair {
    std::string key;
    std::string value;
};

struct EntityBlock {
    std::vector<EntityPair> pairs;  // every pair read, in file order
    bool complete = false;          // false only for the block an error cut short
};

enum class EntityStringError { None, MissingBrace, UnexpectedEnd };

struct ParsedEntityString {
    std::vector<EntityBlock> blocks;  // the blocks read before any error, then the cut one
    EntityStringError error = EntityStringError::None;
    std::string message;              // the log line of the error, empty without one
};

// Never reads past the text.
ParsedEntityString G_ParseEntityString(const std::string& text);
