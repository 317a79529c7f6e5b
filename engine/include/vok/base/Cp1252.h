// Windows-1252, the Western European code page of the game's text (key names, console lines,
// font glyphs), and Unicode. Both directions are table look-ups without allocation.
#pragma once

namespace vok::base {

// Unicode code point of a Windows-1252 byte; 0 for the five bytes the code page leaves
// unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D). Every other byte below 0x80 or from 0xA0 up is
// its own code point.
unsigned cp1252ToUnicode(unsigned char byte);

// Windows-1252 byte of a Unicode code point; 0 when the code page has none.
unsigned char unicodeToCp1252(unsigned codePoint);

}  // namespace vok::base
