/*
 * Checks the HTML and URL escapers against tables of input and expected text. HTML escaping is
 * tried both as a copy and in place, and both must give the same result. The URL table also pins
 * down what stays untouched, such as spaces, percent signs and bytes outside ASCII.
 */
#include "util/HTMLEncoding.h"
#include "util/URLEncoding.h"

#include <gtest/gtest.h>

namespace {

struct EscapeCase {
    std::string input;
    std::string expected;
};

// GoogleTest finds this overload through the argument's type and shows the input when a case
// fails.
void PrintTo(const EscapeCase& c, std::ostream* os)
{
    *os << testing::PrintToString(c.input);
}

class HTMLEncoding : public testing::TestWithParam<EscapeCase> { };

TEST_P(HTMLEncoding, EscapesTheFiveCharacters)
{
    EXPECT_EQ(htmlEncodedString(GetParam().input), GetParam().expected);
    std::string inPlace = GetParam().input;
    // The in-place form returns a reference to its own argument, so the addresses must match.
    EXPECT_EQ(&htmlEncode(inPlace), &inPlace);
    EXPECT_EQ(inPlace, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, HTMLEncoding,
    testing::Values(EscapeCase { "a&b\"c'd>e<f", "a&amp;b&quot;c&#x27;d&gt;e&lt;f" },
        EscapeCase { "<b>x</b>", "&lt;b&gt;x&lt;/b&gt;" },
        // Ampersands are escaped first, so entities made by later steps stay intact.
        EscapeCase { "\"&\"", "&quot;&amp;&quot;" }, EscapeCase { "&amp;", "&amp;amp;" }, EscapeCase { "", "" },
        EscapeCase { "plain / text % ü", "plain / text % ü" }));

TEST(HTMLEncodingTwice, EscapesTheAmpersandsOfTheFirstResult)
{
    // Nothing is recognised as already escaped: the first pass turns < into &lt; and the second
    // turns that into &amp;lt;.
    EXPECT_EQ(htmlEncodedString(htmlEncodedString("<&>")), "&amp;lt;&amp;amp;&amp;gt;");
}

class URLEncoding : public testing::TestWithParam<EscapeCase> { };

TEST_P(URLEncoding, EscapesOnlyTheReservedCharacters)
{
    EXPECT_EQ(urlEncodedString(GetParam().input), GetParam().expected);
}

// The case with a null byte passes its length, 3, or the string would end after the a.
INSTANTIATE_TEST_SUITE_P(Cases, URLEncoding,
    testing::Values(EscapeCase { "a b%c/d", "a b%c%2Fd" }, EscapeCase { "a:b", "a%3Ab" },
        EscapeCase { ";/?:@&=+$,#!'()*[]", "%3B%2F%3F%3A%40%26%3D%2B%24%2C%23%21%27%28%29%2A%5B%5D" },
        EscapeCase { "user@example.com", "user%40example.com" }, EscapeCase { "p&ss=w0rd", "p%26ss%3Dw0rd" },
        // Already-escaped text is not recognised: the "%" stays, its digits stay.
        EscapeCase { "%3B;", "%3B%3B" }, EscapeCase { "-._~\"<>\\^`{|} \t\n", "-._~\"<>\\^`{|} \t\n" },
        EscapeCase { "ü/é", "ü%2Fé" }, EscapeCase { std::string("a\0b", 3), std::string("a\0b", 3) },
        EscapeCase { "", "" }));

} // namespace
