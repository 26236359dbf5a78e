/*
 * Checks two ways of dumping nested values as text: one returns a single indented string, the
 * other appends lines to a vector and writes the same lines to the log. Small builders make the
 * input, and tables pair it with the exact text expected. The tests of the logging family run on a
 * log whose header is already written, and strip time and thread from the captured lines before
 * comparing them with the vector. The last test drives both families far past the depth limit.
 */
#include "CapturedLog.h"
#include "LogTestFixture.h"
#include "log/DiagnosticDumps.h"

#include <cctype>
#include <gtest/gtest.h>

namespace {

Value dictionary(std::initializer_list<ValueDictionary::Entry> entries)
{
    return Value(Value::Dictionary(entries));
}

Value array(std::initializer_list<Value> elements)
{
    return Value(Value::Array(elements));
}

// A container nested `levels` deep: {"d": {"d": ... "leaf" }}.
Value nested(int levels)
{
    // Built from the inside out in a loop: the leaf first, then one dictionary around it per turn.
    // With 0 levels the result is the plain text "leaf", with 2 it is {"d": {"d": "leaf"}}.
    Value value("leaf");
    for (int i = 0; i < levels; ++i) {
        Value::Dictionary level;
        // Moved, because the chain built so far goes whole into the next level and the variable is
        // assigned anew on the next line.
        level.set("d", std::move(value));
        value = Value(std::move(level));
    }
    return value;
}

// The text of a captured hook line, after "<timestamp> t:<thread>: ".
std::string textOf(const std::string& hookLine)
{
    // The timestamp has colons of its own, so the search for ": " begins only at the thread mark.
    // The first match ends it, which keeps text such as m: "hello" whole although it contains ": "
    // too. Works only for lines in the hook's form.
    size_t thread = hookLine.find(" t:");
    size_t colon = hookLine.find(": ", thread);
    return hookLine.substr(colon + 2);
}

// The dump is a function, not a finished string, so it runs inside the checking loop and can
// capture the formatters of the test.
struct DumpCase {
    const char* what;
    std::function<std::string()> dump;
    const char* expected;
};

TEST(DiagnosticDumps, IndentIsFourSpacesPerLevel)
{
    // Four spaces per level, so level 3 gives twelve; a negative level gives the same empty text
    // as level 0.
    const std::pair<int32_t, const char*> cases[] = {
        { -3, "" },
        { 0, "" },
        { 1, "    " },
        { 3, "            " },
    };
    for (auto& [level, expected] : cases)
        EXPECT_EQ(getIndentStr(level), expected) << "level " << level;
}

TEST(DiagnosticDumps, LineShapesOfTheTextFamily)
{
    // Puts both facts under test into the output: capitals show that the formatter ran, the number
    // after @ shows which level it was given. "top" at level 1 becomes TOP@1.
    auto upper = [](const Value& value, int32_t level) {
        std::string text = value.isString() ? value.asString() : "?";
        // std::toupper is undefined for negative values, which a plain char may hold, hence the
        // detour through unsigned char.
        for (auto& c : text)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text + "@" + std::to_string(level);
    };
    // Registered for the key "k" alone, so the entry "other" in the same dictionary shows that
    // different keys keep their plain text.
    DumpFormatters shout { { "k", upper } };

    // The opening bracket carries no indentation because it follows "key = " on the same line.
    // Entries stand one level deeper than their container and the closing bracket stands at the
    // container's own level: starting at level 2, the entry gets twelve spaces and the bracket
    // eight.
    const DumpCase cases[] = {
        { "one entry",
            [] {
                return dumpObject(dictionary({ { "a", Value(1) } }));
            },
            "{\n    a = 1\n}" },
        { "empty array at level 1", [] { return dumpArray({}, {}, 1); }, "(\n    )" },
        { "array holding a dictionary",
            [] {
                return dumpObject(array({ dictionary({ { "b", Value("x") } }) }));
            },
            "(\n    [0] = {\n        b = x\n    }\n)" },
        { "plain values",
            [] {
                // One element per kind of plain value: text is unquoted in this family, true
                // prints as 1 and null as <null>.
                return dumpObject(array({ Value("text"), Value(2.5), Value(true), Value::null() }));
            },
            "(\n    [0] = text\n    [1] = 2.5\n    [2] = 1\n    [3] = <null>\n)" },
        { "entries in their order",
            [] {
                // "z" is put before "a" on purpose; a dump that sorted its keys would fail here.
                return dumpDictionary({ { "z", Value(1) }, { "a", array({}) } }, {}, 0);
            },
            "{\n    z = 1\n    a = (\n    )\n}" },
        { "a plain value is its text", [] { return dumpObject(Value("as is: %@ %d")); }, "as is: %@ %d" },
        { "formatter at every depth, with the entry's level",
            [&] {
                // Levels count arrays as well as dictionaries: "list" is at level 1, its element
                // [0] at 2 and the keys inside that at 3, hence DEEP@3.
                return dumpObject(
                    dictionary({ { "k", Value("top") },
                        { "list", array({ dictionary({ { "k", Value("deep") }, { "other", Value("deep") } }) }) } }),
                    shout);
            },
            "{\n    k = TOP@1\n    list = (\n        [0] = {\n            k = DEEP@3\n            other = deep\n       "
            " }\n    "
            ")\n}" },
        { "array elements never go through a formatter",
            [&] {
                // The element's text equals the registered key, yet it stays lowercase: formatters
                // go by dictionary key, and an array element has none.
                return dumpObject(dictionary({ { "list", array({ Value("k") }) } }), shout);
            },
            "{\n    list = (\n        [0] = k\n    )\n}" },
        { "starting level shifts every line but the first",
            [] {
                return dumpObject(dictionary({ { "a", Value("b") } }), {}, 2);
            },
            "{\n            a = b\n        }" },
    };
    for (auto& c : cases)
        EXPECT_EQ(c.dump(), c.expected) << c.what;
}

// The log in a temporary folder, its header already written, so a capture sees only the dump.
class DebugDumpTest : public LogTestFixture {
protected:
    void SetUp() override
    {
        // The base setup has to come first, since ensureInitialized writes the header to the log
        // as it is configured at that moment.
        LogTestFixture::SetUp();
        Log::ensureInitialized();
    }
};

TEST_F(DebugDumpTest, LineShapesOfTheLogFamily)
{
    struct Case {
        const char* what;
        Value value;
        const char* name;
        const char* prefix;
        std::vector<std::string> expected;
    };
    // In this family every line ends in a comma except the opening ones, depth is shown by tabs,
    // and plain values are quoted whatever their type, so the number 7 appears as "7". An
    // element's name is its index with a colon, and the usual colon after a name follows, which
    // gives 0:: and 1::.
    const Case cases[] = {
        { "dictionary", dictionary({ { "m", Value("hello") } }), "JSThrownException", "",
            { "JSThrownException: {", "\tm: \"hello\",", "}," } },
        { "plain text", Value("just this"), "message", "", { "message: \"just this\"," } },
        { "array elements are named with a colon of their own", array({ Value("a"), Value(7) }), "list", "",
            { "list: [", "\t0:: \"a\",", "\t1:: \"7\",", "]," } },
        { "array inside an array", array({ array({ Value("x"), Value("y") }) }), "outer", "",
            { "outer: [", "\t0:: [", "\t\t0:: \"x\",", "\t\t1:: \"y\",", "\t],", "]," } },
        { "dictionary inside an array", array({ dictionary({ { "line", Value(12) } }) }), "stack", "",
            { "stack: [", "\t0:: {", "\t\tline: \"12\",", "\t},", "]," } },
        { "the prefix goes before every line", dictionary({ { "a", array({}) } }), "n", ">>",
            { ">>n: {", ">>\ta: [", ">>\t],", ">>}," } },
        { "null and empty text", dictionary({ { "a", Value::null() }, { "b", Value("") } }), "n", "",
            { "n: {", "\ta: \"<null>\",", "\tb: \"\",", "}," } },
    };
    for (auto& c : cases) {
        // A new capture for each case, made before the dump, so that the log lines compared below
        // are those of this case.
        CapturedLog log;
        // The vector starts with one line to prove that the dump appends to what the caller
        // already has and does not replace it.
        std::vector<std::string> lines { "kept" };
        debugDumpObject(c.value, c.name, c.prefix, lines);
        std::vector<std::string> expected { "kept" };
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(lines, expected) << c.what;

        // Compared with c.expected, without "kept": that line was put in the vector by the test
        // and never logged.
        std::vector<std::string> logged;
        for (auto& line : log.lines)
            logged.push_back(textOf(line));
        EXPECT_EQ(logged, c.expected) << c.what << ": the log holds the same lines in the same order";
    }
}

TEST_F(DebugDumpTest, TheTypedEntriesGiveTheSameLinesAsTheGeneralOne)
{
    // The pairs are compared with each other and not with fixed text, which the test above does.
    // The array pair also passes a tab as prefix, so both entries must treat the prefix alike.
    CapturedLog log;
    Value::Dictionary fields { { "a", Value(1) } };
    Value::Array elements { Value("x") };
    std::vector<std::string> viaObject, viaDictionary, viaArrayObject, viaArray;
    debugDumpObject(Value(fields), "d", "", viaObject);
    debugDumpDictionary(fields, "d", "", viaDictionary);
    debugDumpObject(Value(elements), "a", "\t", viaArrayObject);
    debugDumpArray(elements, "a", "\t", viaArray);
    EXPECT_EQ(viaObject, viaDictionary);
    EXPECT_EQ(viaArrayObject, viaArray);
}

TEST_F(DebugDumpTest, VeryDeepDataStopsAtTheDepthLimit)
{
    CapturedLog log;
    Value deep = nested(10000);

    std::string text = dumpObject(deep);
    // The marker for cut-off data must be there and the leaf, which sits at the very bottom, must
    // not: the walk ended on the way down.
    EXPECT_NE(text.find(dumpDepthLimitText), std::string::npos);
    EXPECT_EQ(text.find("leaf"), std::string::npos);
    // Indentation grows with depth, on the way in and on the way out. Without a limit, 10000
    // levels would need about 4 * 10000 * 10000 = 400 million spaces.
    EXPECT_LT(text.size(), 200000u) << "bounded by the limit, not by the data";

    std::vector<std::string> lines;
    debugDumpObject(deep, "deep", "", lines);
    // One opening and one closing line per level down to the limit, and the line that stands for the rest.
    EXPECT_EQ(lines.size(), static_cast<size_t>(2 * maxDumpDepth + 1));
    // The opening lines take the indexes 0 to maxDumpDepth - 1, so the marker follows at index
    // maxDumpDepth with as many tabs. With a limit of 3 that would be three openings, the marker
    // at index 3 and three closings, 7 lines in all.
    EXPECT_EQ(lines[maxDumpDepth], std::string(maxDumpDepth, '\t') + "d: \"" + std::string(dumpDepthLimitText) + "\",");

    // Just inside the limit everything is shown.
    std::vector<std::string> shallow;
    // Here the leaf lies at the very depth where the marker stood above. A plain value at that
    // depth is still shown; only a container there is replaced.
    debugDumpObject(nested(maxDumpDepth), "n", "", shallow);
    EXPECT_EQ(shallow[maxDumpDepth], std::string(maxDumpDepth, '\t') + "d: \"leaf\",");
}

} // namespace
