/*
 * Checks the template engine and its entry points through their results and message texts. Most
 * engine tests go through Parse, which fills the result with a marker, so that a syntax error,
 * which must leave the result alone, can be told from a failure with a message. The expected
 * messages are compared word for word, so the string resources must be loaded with exactly these
 * texts. Date and time come from the running clock and are therefore checked by shape, by "?" or
 * by fixed file names.
 */
#include "FnTemplate.h"

#include <gtest/gtest.h>

#include <regex>

namespace {
// Runs the engine in a mode with optional values and returns its result and text.
struct Outcome {
    BOOL ok;
    CString text;
};
Outcome Parse(const char* templ, int mode = TEMPL_EXPAND, const char* number = nullptr,
              const char* user = nullptr, const char* id = nullptr, const char* match = nullptr) {
    // The marker survives a syntax error and is overwritten by an expansion or a message.
    Outcome r{FALSE, CString("untouched")};
    r.ok =
        ParseTempl(templ, mode, number, user, id, nullptr, nullptr, nullptr, nullptr, nullptr, match, r.text);
    return r;
}

// regex_match must cover the whole text, so extra characters before or after the pattern fail too.
bool Matches(const CString& text, const char* pattern) {
    return std::regex_match(std::string(text.GetString()), std::regex(pattern));
}

TEST(ParseTempl, DefaultTemplateExpandsToAValidExample) {
    CString example;
    // No user values are passed, so the example shows the token name "UserID" and the default
    // number "0001".
    ASSERT_TRUE(GetTemplExample(kDefaultTempl, nullptr, example));
    EXPECT_TRUE(Matches(example, R"(UserID_0001_\d{8}_\d{4}\.wav)")) << example.GetString();
    // Starts out filled to show that CheckTempl empties the message even when it succeeds.
    CString message = "x";
    EXPECT_TRUE(CheckTempl(kDefaultTempl, message));
    EXPECT_EQ(CString(), message);
}

TEST(ParseTempl, BadTemplatesGiveTheirMessages) {
    const char* kSys =
        "The minimum and maximum number of digits for the \"SystemNumber\" token must be equal and in "
        "the range from 1 to 4.";
    // The cases pin down which check comes first. SystemNumber-3-4 gets the message about equal
    // bounds, while UserNumber-5-2 is reversed and ends as a plain syntax error. The eleven digits
    // of 99999999999 are read as 1000000, which is above the maximum of 4 and so also counts as
    // reversed.
    struct Case {
        const char* templ;
        const char* message; // null: a syntax error, the result untouched
    } cases[] = {
        {"<UserID>_<SystemNumber-3-4>", kSys},
        {"<UserID>_<SystemNumber-5-5>", kSys},
        {"<UserID>_<SystemNumber-0-0>", kSys},
        {"<UserID>_<UserNumber-0-5>",
         "The minimum number of digits for the \"UserNumber\" token must be in the range from 1 to 12."},
        {"<UserID>_<UserNumber-2-13>",
         "The maximum number of digits for the \"UserNumber\" token must be in the range from 1 to 12."},
        {"<UserID>_<SystemNumber-4-4>_<Prompt3-0-2>",
         "The minimum number of digits for the \"Prompt3\" token must be in the range from 1 to 12."},
        {"<Date>_<SystemNumber-4-4>", "Template must contain \"UserID\" token."},
        {"<UserID>_<SystemNumber-4-4>_<UserNumber-1-5>",
         "Template cannot contain both the \"SystemNumber\" and \"UserNumber\" tokens."},
        {"<UserID>_<Date>", "Template must contain the \"SystemNumber\" or \"UserNumber\" token."},
        {"<UserID>_<UserNumber-5-2>", nullptr},
        {"<UserId>_<SystemNumber-4-4>", nullptr},
        {"<SystemNumber-4-4>_<UserID", nullptr},
        {"<>_<UserID>", nullptr},
        {"<UserID>_<SystemNumber-4>", nullptr},
        {"<UserID>_<SystemNumber-a-4>", nullptr},
        {"a>b<UserID>_<SystemNumber-4-4>", nullptr},
        {"<UserID>_<SystemNumber-99999999999-4>", nullptr},
    };
    // Each template runs through both ways of reporting: after a syntax error Parse keeps its
    // marker, whereas CheckTempl hands back an empty message.
    for (const auto& c : cases) {
        const Outcome r = Parse(c.templ);
        EXPECT_FALSE(r.ok) << c.templ;
        EXPECT_EQ(CString(c.message ? c.message : "untouched"), r.text) << c.templ;
        CString message = "x";
        EXPECT_FALSE(CheckTempl(c.templ, message)) << c.templ;
        EXPECT_EQ(CString(c.message ? c.message : ""), message) << c.templ;
    }
    // The blank after the bracket stays even when there is no message to follow it.
    EXPECT_EQ(CString("<Syntax error> "), TemplFailText(CString()));
}

TEST(ParseTempl, TemplatesCannotLeaveTheRootFolder) {
    // Each entry breaks a different rule or reaches it by another way: a leading slash, ".." at
    // the start or further in, an empty component in the middle or at the end, ".", a control
    // character, and "\" that turns into "/" before the check.
    for (const char* t : {"/<UserID>_<SystemNumber-4-4>", "../<UserID>_<SystemNumber-4-4>",
                          "a/../../<UserID>_<SystemNumber-4-4>", "a//<UserID>_<SystemNumber-4-4>",
                          "./<UserID>_<SystemNumber-4-4>", "<UserID>_<SystemNumber-4-4>/",
                          "x\x01<UserID>_<SystemNumber-4-4>", "..\\<UserID>_<SystemNumber-4-4>"}) {
        const Outcome r = Parse(t);
        EXPECT_FALSE(r.ok) << t;
        EXPECT_EQ(CString("untouched"), r.text) << t;
    }
    // Sub-folders below the root are fine; older templates' "\" separates folders too.
    EXPECT_EQ(CString("12/0042"),
              Parse("<UserID>/<SystemNumber-4-4>", TEMPL_EXPAND, "42", nullptr, "12").text);
    EXPECT_EQ(CString("12/0042"),
              Parse("<UserID>\\<SystemNumber-4-4>", TEMPL_EXPAND, "42", nullptr, "12").text);
}

TEST(ParseTempl, ValuesAreMadeSafeForFileNames) {
    // The slash in "a/b" becomes "_", so the user name cannot add a folder level.
    EXPECT_EQ(CString("a_b_12_0001"),
              Parse("<UserName>_<UserID>_<SystemNumber-4-4>", TEMPL_EXPAND, nullptr, "a/b", "12").text);
    // A hostile id cannot climb out, and a value that looks like a token is not expanded again.
    EXPECT_EQ(CString(".._.._etc_0001"),
              Parse("<UserID>_<SystemNumber-4-4>", TEMPL_EXPAND, nullptr, nullptr, "..\\..\\etc").text);
    EXPECT_EQ(CString("_UserName__0001"),
              Parse("<UserID>_<SystemNumber-4-4>", TEMPL_EXPAND, nullptr, nullptr, "<UserName>").text);
    // The value ".." holds no character that gets replaced; it is refused because it fills a whole
    // folder component. In ".._.._etc" above, the dots are only part of a longer name.
    EXPECT_FALSE(Parse("<UserName>/<UserID>_<SystemNumber-4-4>", TEMPL_EXPAND, nullptr, "..", "1").ok);
    EXPECT_EQ(CString("a_b_c_1_0001"),
              Parse("<UserName>_<UserID>_<SystemNumber-4-4>", TEMPL_EXPAND, nullptr, "a:b\nc", "1").text);
}

TEST(ParseTempl, PatternAndNumbers) {
    // The number of "?" follows the maximum, 5, not the minimum of 2.
    EXPECT_EQ(CString("12_?????_????"),
              Parse("<UserID>_<UserNumber-2-5>_<Time>", TEMPL_PATTERN, nullptr, nullptr, "12").text);
    EXPECT_EQ(CString("12_0042"),
              Parse("<UserID>_<SystemNumber-4-4>", TEMPL_EXPAND, "42", nullptr, "12").text);
    // With a number given, the pattern holds that number, padded, instead of four "?".
    EXPECT_EQ(CString("12_0042"),
              Parse("<UserID>_<SystemNumber-4-4>", TEMPL_PATTERN, "42", nullptr, "12").text);
    // A number longer than its field is kept whole; cutting it would name a different number.
    EXPECT_EQ(CString("12_123456"),
              Parse("<UserID>_<SystemNumber-4-4>", TEMPL_EXPAND, "123456", nullptr, "12").text);
    // Every occurrence of a token is replaced.
    EXPECT_EQ(CString("12_12_00001"),
              Parse("<UserID>_<UserID>_<UserNumber-1-5>", TEMPL_EXPAND, nullptr, nullptr, "12").text);

    // The starting values differ from the expected ones, so the checks below prove that the engine
    // wrote them.
    int kind = -1, maxD = 0, minD = 0;
    TemplPromptFlags used{};
    TemplPrompts prompts{};
    prompts[2].Answer = "7";
    CString out;
    ASSERT_TRUE(ParseTempl("<UserID>_<UserNumber-2-5>_<Prompt2-1-3>_<Prompt5-2-2>", TEMPL_EXPAND, nullptr,
                           nullptr, "9", &prompts, &used, &kind, &maxD, &minD, nullptr, out));
    // Prompt 2 has the answer "7", padded to its maximum of 3 as "007"; prompt 5 has no answer and
    // falls back to "01".
    EXPECT_EQ(CString("9_00001_007_01"), out);
    EXPECT_EQ(1, kind);
    EXPECT_EQ(5, maxD);
    EXPECT_EQ(2, minD);
    // The limits of the tokens are stored in the prompt records, also for prompt 5, which has no
    // answer.
    EXPECT_EQ(3, prompts[2].MaxDigits);
    EXPECT_EQ(1, prompts[2].MinDigits);
    EXPECT_EQ(2, prompts[5].MaxDigits);
    EXPECT_TRUE(used[2] && used[5]);
    EXPECT_FALSE(used[0] || used[3]);
    // The same variables are used again, so kind must go from 1 to 0 and maxD from 5 to 4.
    ASSERT_TRUE(ParseTempl(kDefaultTempl, TEMPL_EXPAND, nullptr, nullptr, nullptr, nullptr, nullptr, &kind,
                           &maxD, &minD, nullptr, out));
    EXPECT_EQ(0, kind);
    EXPECT_EQ(4, maxD);
}

TEST(ParseTempl, MatchComparesOnlyTheTokenFields) {
    const char* t = "<UserID>_<SystemNumber-4-4>";
    EXPECT_TRUE(Parse(t, TEMPL_MATCH, nullptr, nullptr, "12", "12_0042").ok);
    // Literal text is not compared: "x" in place of "_" passes, because the number field still
    // starts at position 3.
    EXPECT_TRUE(Parse(t, TEMPL_MATCH, nullptr, nullptr, "12", "12x0042").ok);
    // Only three characters are left from position 3 on, one short of the field.
    EXPECT_FALSE(Parse(t, TEMPL_MATCH, nullptr, nullptr, "12", "12_042").ok);
    EXPECT_FALSE(Parse(t, TEMPL_MATCH, nullptr, nullptr, "13", "12_0042").ok);
    EXPECT_FALSE(Parse(t, TEMPL_MATCH, nullptr, nullptr, "12", "12_00a2").ok);
    // The number is padded before it is compared, so "42" fits "0042".
    EXPECT_TRUE(Parse(t, TEMPL_MATCH, "42", nullptr, "12", "12_0042").ok);
    EXPECT_FALSE(Parse(t, TEMPL_MATCH, "43", nullptr, "12", "12_0042").ok);
    EXPECT_FALSE(Parse(t, TEMPL_MATCH, nullptr, nullptr, "12", "").ok);
    // Folder and extension are cut off first. The date field then covers positions 3 to 10 and the
    // number starts at 12. Any eight digits pass as a date, so the test does not depend on today's
    // date.
    EXPECT_TRUE(CheckFileNameTempl("sub/<UserID>_<Date>_<SystemNumber-4-4>", nullptr, "Anna", "12",
                                   "/rec/sub/12_20060314_0042.wav"));
    EXPECT_FALSE(CheckFileNameTempl("sub/<UserID>_<Date>_<SystemNumber-4-4>", nullptr, "Anna", "12",
                                    "/rec/sub/12_2006031x_0042.wav"));
}

TEST(ParseTempl, FileNamesAndPatternsOfTheEntryPoints) {
    CString text;
    // The user name here forms a folder of its own, and the root is joined on with a single slash.
    ASSERT_TRUE(GenFileNameTempl("sub/<UserName>/<UserID>_<SystemNumber-4-4>", TEMPL_EXPAND, "7", "Anna",
                                 "12", nullptr, "/rec", text));
    EXPECT_EQ(CString("/rec/sub/Anna/12_0007.wav"), text);
    // The same folders and root are given, but a pattern keeps only the part after the last "/".
    ASSERT_TRUE(GenFileNameTempl("sub/<UserName>/<UserID>_<SystemNumber-4-4>_<Date>", TEMPL_PATTERN, nullptr,
                                 "Anna", "12", nullptr, "/rec", text));
    EXPECT_EQ(CString("12_????_????????.wav"), text);
    EXPECT_FALSE(GenFileNameTempl("<UserID>", TEMPL_EXPAND, "7", "Anna", "12", nullptr, "/rec", text));
    // The text still held the pattern from the call before; a failure must replace it with the
    // message.
    EXPECT_EQ(CString("Template must contain the \"SystemNumber\" or \"UserNumber\" token."), text);
}

TEST(CheckTempl, RefusesCharactersANameCannotHold) {
    const char* kMessage = "A filename cannot contain any of the following characters:\n*?\"<>|:";
    // These templates are valid for the engine, so the refusal comes from the character check on
    // the expansion.
    for (const char* t :
         {"<UserID>|<SystemNumber-4-4>", "<UserID>_<SystemNumber-4-4>:x", "a*<UserID>_<SystemNumber-4-4>"}) {
        CString message;
        EXPECT_FALSE(CheckTempl(t, message)) << t;
        EXPECT_EQ(CString(kMessage), message) << t;
    }
    CString message;
    EXPECT_TRUE(CheckTempl("C:<UserID>_<SystemNumber-4-4>", message))
        << "a colon as second character is allowed";
}
} // namespace
