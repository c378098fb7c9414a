#pragma once
// Reading helpers over a pugixml document: attributes as text or whole
// numbers with a result code, elements reached through a path of child
// names, children listed by name, element text by path.
//
// Result codes of the attribute and text readers:
//   XML_OK (0)            present (and convertible)
//   XML_MISSING (1)       element or attribute missing
//   XML_NOT_CONVERTIBLE (2) present but not a whole number
// Pure functions over the given nodes; call them from the thread that owns
// the document.

#include <cstdint>
#include <string>
#include <vector>

#include <pugixml.hpp>

namespace lumeno {

enum : int { XML_OK = 0, XML_MISSING = 1, XML_NOT_CONVERTIBLE = 2 };

// Attribute `name` of `node` as text. A present attribute with an empty value
// reads as empty text (XML_OK). On XML_MISSING `value` is emptied.
int XMLReadAttr(const pugi::xml_node &node, const char *name, std::string &value);

// Attribute `name` of `node` as a decimal whole number in the 32-bit signed
// range: optional surrounding blanks, optional sign, digits. Anything else,
// including numbers out of range, gives XML_NOT_CONVERTIBLE. `value` is 0
// unless the result is XML_OK.
int XMLReadAttrInt(const pugi::xml_node &node, const char *name, int32_t &value);

// The element reached from `from` through `path` (child names, one level
// each), taking the `n`-th child (0 = first) bearing the last name. An empty
// path gives `from` itself. A null node when any step is missing.
pugi::xml_node XMLFindNode(const pugi::xml_node &from, const std::vector<std::string> &path, int n = 0);

// All element children of `node` named `name`, in document order.
std::vector<pugi::xml_node> XMLListChildren(const pugi::xml_node &node, const char *name);

// Text of the element reached through `path` (see XMLFindNode). XML_MISSING
// and empty text when it is missing; an element without text reads as "".
int XMLReadText(const pugi::xml_node &from, const std::vector<std::string> &path, std::string &text, int n = 0);

// Whole-number parsing used by XMLReadAttrInt; false for anything that is not
// a decimal number in range.
bool XMLParseInt32(const char *text, int32_t &value);

} // namespace lumeno
