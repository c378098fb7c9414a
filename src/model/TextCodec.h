#pragma once
// Sign texts are 8-bit characters in the Windows-1252 code page. These
// helpers convert between them and Unicode text. Pure functions, any thread.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <QString>

namespace lumeno {

// Bytes to text. The five bytes that Windows-1252 leaves unassigned (0x81,
// 0x8D, 0x8F, 0x90, 0x9D) become the control characters of the same code, so
// that every byte survives a round trip.
QString Cp1252ToQString(const uint8_t *data, size_t size);

// Text to bytes, one byte per character; a character the code page cannot
// represent (including one made of a surrogate pair) becomes '?'.
std::vector<uint8_t> QStringToCp1252(const QString &text);

// The characters of `text` that the code page cannot represent, i.e. those
// QStringToCp1252 turns into '?': each once, in the order of first
// appearance (a surrogate pair is one character, a lone surrogate its own).
std::vector<char32_t> UnsupportedCharacters(const QString &text);

// The characters as a list for people: each printable one as itself, others
// (controls, format and separator characters, surrogates) as U+XXXX,
// separated by ", ".
QString CharacterListText(const std::vector<char32_t> &characters);

// The hint shown wherever such a text is entered or sent:
// "These characters cannot be shown by the sign and will be sent as ?: "
// followed by the list. Empty when every character can be shown.
QString UnsupportedCharactersHint(const QString &text);

// Code point of one Windows-1252 byte.
char16_t Cp1252ToUnicode(uint8_t byte);
// Byte for one code point, or -1 when the code page has none.
int UnicodeToCp1252(char32_t code);

} // namespace lumeno
