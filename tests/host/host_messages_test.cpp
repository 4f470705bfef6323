// The words of the host's messages: bytes from a file shown escaped, and a
// status always in words with its number after them.

#include <gtest/gtest.h>

#include "platform.h"

#include <string>

#include "boost_graph.h"
#include "byte_text.h"
#include "win_text.h"

namespace {

TEST(EscapedBytes, ShowsEveryByteThatIsNotPrintableAsItsHexCode)
{
    struct Case {
        std::string bytes;
        const char* shown;
    };
    // The second row gives its length, 4, because a string built from the literal alone would end
    // at the leading zero byte and test nothing.
    const Case cases[] = {
        {"fmt ", "fmt "},
        {std::string("\0\x01\x1f ", 4), "\\x00\\x01\\x1f "},
        {"~\x7f\x80\xff", "~\\x7f\\x80\\xff"},
        {"a\\x41", "a\\\\x41"},  // a backslash in the file is not an escape
        {"\n\r\t", "\\x0a\\x0d\\x09"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(EscapedBytes(c.bytes), c.shown);
}

TEST(StatusMessage, GivesWordsThenTheNumber)
{
    struct Case {
        HRESULT status;
        const char* message;  // empty: the system's words, whatever they are
    };
    // Rows with text pin the exact message. The others depend on the system and its language, so
    // only their form is checked: some words, then the number.
    const Case cases[] = {
        {VFW_E_NO_ACCEPTABLE_TYPES, "the pins have no media type in common (0x80040207)"},
        {VFW_E_TYPE_NOT_ACCEPTED, "the filter does not accept the media type (0x8004022A)"},
        {REGDB_E_CLASSNOTREG, "the class is not registered (0x80040154)"},
        {static_cast<HRESULT>(0x8004FFFF), "a failure the system gives no words for (0x8004FFFF)"},
        {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), ""},
        {HRESULT_FROM_WIN32(ERROR_TIMEOUT), ""},
        {E_OUTOFMEMORY, ""},
    };
    for (const Case& c : cases) {
        const std::string message = StatusMessage(c.status);
        const std::string number = " (" + HexStatus(c.status) + ")";
        if (*c.message != '\0') {
            EXPECT_EQ(message, c.message);
        }
        // Keeps the subtraction below from wrapping round. For 0x80040207 the suffix "
        // (0x80040207)" has 13 characters, so the message needs at least 14.
        ASSERT_GT(message.size(), number.size()) << message;
        EXPECT_EQ(message.substr(message.size() - number.size()), number) << message;
        // Spaces alone in front of the number do not count as words.
        EXPECT_NE(message.substr(0, message.size() - number.size()).find_first_not_of(' '), std::string::npos);
    }
}

TEST(DescribeStep, NamesEveryStepInWords)
{
    // Walks the steps by number, which relies on None being the first enumerator, TimedOut the
    // last, and no gaps between them. A step added after TimedOut would not be visited.
    for (int step = static_cast<int>(GraphStep::None); step <= static_cast<int>(GraphStep::TimedOut); ++step) {
        const std::string words = DescribeStep(static_cast<GraphStep>(step));
        EXPECT_NE(words, "?") << step;
        EXPECT_EQ(words.find("0x"), std::string::npos) << words;
    }
}

}  // namespace
