/*
 * Reads attributes, whole numbers and element text from pugixml nodes and reports XML_OK,
 * XML_MISSING or XML_NOT_CONVERTIBLE. XMLReadAttrInt builds on XMLReadAttr and XMLParseInt32, and
 * XMLReadText builds on XMLFindNode. Every reader clears its output before looking, so a failed
 * read never leaves an earlier value behind.
 */
#include "XML_IO.h"

#include <cstring>

namespace lumeno {

int XMLReadAttr(const pugi::xml_node &node, const char *name, std::string &value)
{
    value.clear();
    if (!node || !name)
        return XML_MISSING;
    pugi::xml_attribute a = node.attribute(name);
    if (!a)
        return XML_MISSING;
    value = a.value(); // an empty value is "" (pugixml never hands out null here)
    return XML_OK;
}

bool XMLParseInt32(const char *text, int32_t &value)
{
    value = 0;
    if (!text)
        return false;
    const char *p = text;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (blank(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    if (*p < '0' || *p > '9')
        return false;
    // Digits accumulate in 64 bits, and the loop stops once the magnitude passes INT32_MAX + 1,
    // the size of INT32_MIN. So "-2147483648" survives the loop, while "2147483648" is only
    // rejected by the range check after the sign is applied.
    int64_t v = 0;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + (*p - '0');
        if (v > int64_t(INT32_MAX) + 1)
            return false;
        ++p;
    }
    // Blanks after the digits are allowed, but any other trailing character fails the whole
    // number, e.g. "12 3" or "12px".
    while (blank(*p))
        ++p;
    if (*p != '\0')
        return false;
    if (negative)
        v = -v;
    if (v > INT32_MAX || v < INT32_MIN)
        return false;
    value = static_cast<int32_t>(v);
    return true;
}

int XMLReadAttrInt(const pugi::xml_node &node, const char *name, int32_t &value)
{
    value = 0;
    std::string text;
    int r = XMLReadAttr(node, name, text);
    if (r != XML_OK)
        return r;
    int32_t v = 0;
    if (!XMLParseInt32(text.c_str(), v))
        return XML_NOT_CONVERTIBLE;
    value = v;
    return XML_OK;
}

pugi::xml_node XMLFindNode(const pugi::xml_node &from, const std::vector<std::string> &path, int n)
{
    pugi::xml_node cur = from;
    if (!cur || n < 0)
        return pugi::xml_node();
    for (size_t i = 0; i < path.size(); ++i) {
        const bool last = i + 1 == path.size();
        // Only the last step counts `n`; every earlier step takes the first element child of that
        // name. So path {"a","b"} with n = 2 gives the third b under the first a.
        int skip = last ? n : 0;
        pugi::xml_node next;
        for (pugi::xml_node c = cur.child(path[i].c_str()); c; c = c.next_sibling(path[i].c_str())) {
            // Nodes of the right name that are not elements are skipped and never counted toward
            // `n`.
            if (c.type() != pugi::node_element)
                continue;
            if (skip == 0) {
                next = c;
                break;
            }
            --skip;
        }
        if (!next)
            return pugi::xml_node();
        cur = next;
    }
    return cur;
}

std::vector<pugi::xml_node> XMLListChildren(const pugi::xml_node &node, const char *name)
{
    std::vector<pugi::xml_node> out;
    if (!node || !name)
        return out;
    for (pugi::xml_node c = node.child(name); c; c = c.next_sibling(name))
        if (c.type() == pugi::node_element)
            out.push_back(c);
    return out;
}

int XMLReadText(const pugi::xml_node &from, const std::vector<std::string> &path, std::string &text, int n)
{
    text.clear();
    pugi::xml_node e = XMLFindNode(from, path, n);
    if (!e)
        return XML_MISSING;
    text = e.text().get();
    return XML_OK;
}

} // namespace lumeno
