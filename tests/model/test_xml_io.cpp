/*
 * Tests of the pugixml helpers on one small document. It covers string and integer attribute reads
 * with their three results, and node lookup along a path of child names with an index for the last
 * step. It also covers listing children by name and reading text along a path.
 */
#include <gtest/gtest.h>

#include "XML_IO.h"

using namespace lumeno;

TEST(XMLIO, AttributesPathsChildrenAndText)
{
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string("<r><a n=\"12\" e=\"\" x=\"1x\" big=\"99999999999\" neg=\" -5 \">"
                                "<b>one</b><c/><b>two</b></a></r>"));
    const pugi::xml_node r = doc.child("r");
    // s starts as junk so that reading an empty attribute visibly overwrites it with "".
    std::string s = "junk";
    EXPECT_EQ(XMLReadAttr(r.child("a"), "e", s), XML_OK);
    EXPECT_EQ(s, "");
    EXPECT_EQ(XMLReadAttr(r.child("a"), "missing", s), XML_MISSING);
    // A null node counts as missing, not as an error.
    EXPECT_EQ(XMLReadAttr(pugi::xml_node(), "n", s), XML_MISSING);

    struct Row {
        const char *attr;
        int result;
        int32_t value;
    } rows[] = {{"n", XML_OK, 12},
                {"neg", XML_OK, -5},
                {"e", XML_NOT_CONVERTIBLE, 0},
                {"x", XML_NOT_CONVERTIBLE, 0},
                {"big", XML_NOT_CONVERTIBLE, 0},
                {"none", XML_MISSING, 0}};
    // v starts at 777 and every failing row expects 0, so any non-OK read writes 0; " -5 " shows
    // surrounding spaces are accepted, "99999999999" that out-of-range numbers are not
    // convertible.
    for (const Row &row : rows) {
        int32_t v = 777;
        EXPECT_EQ(XMLReadAttrInt(r.child("a"), row.attr, v), row.result) << row.attr;
        EXPECT_EQ(v, row.value) << row.attr;
    }

    // The index picks among same-named children at the last step: 1 is the second <b>, 2 is past
    // the end and gives a null node; an empty path returns the start node.
    EXPECT_STREQ(XMLFindNode(r, {"a", "b"}, 1).text().get(), "two");
    EXPECT_FALSE(XMLFindNode(r, {"a", "b"}, 2));
    EXPECT_FALSE(XMLFindNode(r, {"zz", "b"}));
    EXPECT_EQ(XMLFindNode(r, {}), r);
    EXPECT_EQ(XMLListChildren(r.child("a"), "b").size(), 2u);
    EXPECT_EQ(XMLReadText(r, {"a", "b"}, s), XML_OK);
    EXPECT_EQ(s, "one");
    // An empty element reads as XML_OK with "", unlike the absent <d>.
    EXPECT_EQ(XMLReadText(r, {"a", "c"}, s), XML_OK);
    EXPECT_EQ(s, "");
    EXPECT_EQ(XMLReadText(r, {"a", "d"}, s), XML_MISSING);
}
