/*
 * Checks how a dictionary of page values turns into form fields, through a table of URL-encoded
 * bodies and two tests for multipart names and number texts. Fields are sorted by key, a nested
 * dictionary adds [key] to the name and an array adds []. Only the URL-encoded body escapes names
 * and values.
 */
#include "NetTestSupport.h"
#include "net/FormEncoding.h"
#include "net/ScriptRequestService.h"

#include <gtest/gtest.h>

namespace {

struct FormCase {
    const char* name;
    Value::Dictionary fields;
    std::string body;
};

// String values under exactly "username" and "password" are escaped twice: a+b becomes a%2Bb and
// then a%252Bb. The first pass leaves a percent sign alone, so r% ends as r%25 while & ends as
// %2526. Null gives a bare key, whereas an empty string keeps the equals sign.
const FormCase s_cases[] = {
    { "keys in ascending order", { { "b", Value("2") }, { "a", Value("1") }, { "aa", Value("3") } }, "a=1&aa=3&b=2" },
    { "ordinal order puts upper case first", { { "a", Value("x") }, { "B", Value("y") } }, "B=y&a=x" },
    { "nested dictionary", { { "k", Value(Value::Dictionary { { "y", Value("2") }, { "x", Value("1") } }) } },
        "k%5Bx%5D=1&k%5By%5D=2" },
    { "array in order", { { "k", Value(Value::Array { Value("2"), Value("1") }) } }, "k%5B%5D=2&k%5B%5D=1" },
    { "array of dictionaries", { { "k", Value(Value::Array { Value(Value::Dictionary { { "x", Value("1") } }) }) } },
        "k%5B%5D%5Bx%5D=1" },
    { "numbers and booleans",
        { { "i", Value(42) }, { "f", Value(3.5) }, { "n", Value(-7.0) }, { "t", Value(true) }, { "u", Value(false) } },
        "f=3.5&i=42&n=-7&t=1&u=0" },
    { "bytes as their description", { { "b", Value(Value::Bytes { 1, 2, 3, 4, 255 }) } }, "b=%3C01020304%20ff%3E" },
    { "null gives the bare key", { { "n", Value::null() }, { "v", Value("1") } }, "n&v=1" },
    { "the sixteen delimiters are escaped", { { "d", Value(":#[]@!$&'()*+,;=") } },
        "d=%3A%23%5B%5D%40%21%24%26%27%28%29%2A%2B%2C%3B%3D" },
    { "query characters that stay", { { "q", Value("a/b?c-d.e_f~g") } }, "q=a/b?c-d.e_f~g" },
    { "blank, percent, quotes, UTF-8", { { "s", Value("a b%c\"<\xC3\xA9") } }, "s=a%20b%25c%22%3C%C3%A9" },
    { "keys are escaped too", { { "a b&c", Value("1") } }, "a%20b%26c=1" },
    { "empty value keeps the equals sign", { { "e", Value("") } }, "e=" },
    { "no fields", {}, "" },
    { "user name escaped twice", { { "username", Value("a+b") } }, "username=a%252Bb" },
    { "password escaped twice", { { "password", Value("p&q=r%") } }, "password=p%2526q%253Dr%25" },
    { "only the exact names are escaped twice", { { "Username", Value("a+b") }, { "user", Value("a+b") } },
        "Username=a%2Bb&user=a%2Bb" },
    { "non-string credentials are taken as they are", { { "password", Value(12) } }, "password=12" },
};

class FormEncodingCases : public testing::TestWithParam<FormCase> { };

TEST_P(FormEncodingCases, EncodesTheBody)
{
    EXPECT_EQ(ScriptRequestService::formBodyForFields(GetParam().fields), GetParam().body);
}

INSTANTIATE_TEST_SUITE_P(Form, FormEncodingCases, testing::ValuesIn(s_cases), nettest::CaseName());

TEST(FormFields, MultipartNamesAreNotEscaped)
{
    Value::Dictionary fields { { "z", Value("1") }, { "a b", Value(Value::Dictionary { { "c", Value(true) } }) },
        { "n", Value::null() } };
    // Null becomes a field without a value, which differs from one with empty text, and true
    // becomes "1".
    std::vector<FormField> expected { { "a b[c]", "1" }, { "n", std::nullopt }, { "z", "1" } };
    EXPECT_EQ(formFieldsFromDictionary(fields), expected);
}

TEST(FormFields, NumberTexts)
{
    EXPECT_EQ(formTextForNumber(0), "0");
    // Negative zero loses its sign.
    EXPECT_EQ(formTextForNumber(-0.0), "0");
    // Seven digits must survive; formatting with six significant digits would give 1.04858e+06.
    EXPECT_EQ(formTextForNumber(1048576), "1048576");
    EXPECT_EQ(formTextForNumber(0.1), "0.1");
    EXPECT_EQ(formTextForNumber(1e21), "1e+21");
}

} // namespace
