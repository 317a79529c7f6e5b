// The one reader of entity strings: text to blocks of key/value pairs, with the error that
// ended the reading. It holds no game state; the loader, the tools and the tests call it.
//
// The text is read as words (runs without whitespace). A block is "{", then pairs, then "}";
// a key is one word without its first and last character; a value is one word, or a quoted
// run of words up to the first that ends with a quote, joined by single blanks, without its
// first and last character. A final "}" must be followed by whitespace. Cost: one pass over
// the text; every pair is copied once.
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
