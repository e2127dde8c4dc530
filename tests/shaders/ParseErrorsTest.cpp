// The ordered parse-error list and the parser's marker.
#include "shaders/ParseErrors.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using Tintora::AddParseError;
using Tintora::GetParseErrors;

// Matches the whole message, while CountLogged looks for a part of a log line. The list is shared
// by the tests of this program, so each test uses texts of its own.
int CountEntries(const std::string& message) {
    const Tintora::ParseErrors& errors = GetParseErrors();
    return static_cast<int>(std::count_if(errors.begin(), errors.end(),
                                          [&](const Tintora::ParseError& e) {
                                              return e.message == message;
                                          }));
}

// Counts entries of the error sink alone; the text may be anywhere in the entry, which allows for
// whatever the logger puts around it.
int CountLogged(const testsupport::LogCapture& log, const std::string& text) {
    int count = 0;
    for (const testsupport::LogCapture::Entry& entry : log.Entries())
        if (entry.sink == kLogSinkError && entry.text.find(text) != std::string::npos)
            ++count;
    return count;
}

TEST(ParseErrors, AnEqualErrorIsLoggedEachTimeAndStoredOnce) {
    testsupport::LogCapture log;
    // The arguments are message, line and kind. Two equal calls give two log lines but a single
    // list entry.
    AddParseError("duplicate at line 7", 7, 0);
    AddParseError("duplicate at line 7", 7, 0);
    EXPECT_EQ(CountLogged(log, "Tintora error: duplicate at line 7"), 2);
    EXPECT_EQ(CountEntries("duplicate at line 7"), 1);
    // The kind takes no part in the order, so a second kind is still the same entry.
    AddParseError("duplicate at line 7", 7, 6);
    EXPECT_EQ(CountEntries("duplicate at line 7"), 1);
}

TEST(ParseErrors, OrderedByLineThenByMessageBytes) {
    // Added out of order on purpose. The text "order b" appears on two lines and must give two
    // entries, since the line is part of the key.
    AddParseError("order b", 3, 0);
    AddParseError("order a", 3, 0);
    AddParseError("order b", -1, 0);
    AddParseError("order B", 3, 0);
    AddParseError("order c", 100000, 0);

    std::vector<std::pair<int, std::string>> seen;
    for (const Tintora::ParseError& e : GetParseErrors())
        if (e.message.rfind("order ", 0) == 0)
            seen.emplace_back(e.line, e.message);
    std::vector<std::pair<int, std::string>> expected = {
        {-1, "order b"}, {3, "order B"}, {3, "order a"}, {3, "order b"}, {100000, "order c"}};
    EXPECT_EQ(seen, expected);
}

TEST(ParseErrors, TheMarkerSeesEveryErrorAddedAfterIt) {
    Tintora::SetParseErrorMarker();
    EXPECT_FALSE(Tintora::HasParseErrorsSinceMarker());
    AddParseError("after the marker", 0, 0);
    EXPECT_TRUE(Tintora::HasParseErrorsSinceMarker());
    // An error that is already in the list still counts as a new one for the marker.
    Tintora::SetParseErrorMarker();
    AddParseError("after the marker", 0, 0);
    EXPECT_TRUE(Tintora::HasParseErrorsSinceMarker());
    // Nothing is added after this marker, so the answer is false although the list itself is not
    // empty.
    Tintora::SetParseErrorMarker();
    EXPECT_FALSE(Tintora::HasParseErrorsSinceMarker());
}

TEST(ParseErrors, TheLogLineNamesTheMessageAsGiven) {
    testsupport::LogCapture log;
    // The percent sign and %s would be changed or misread if the message were ever used as a
    // format string; the quotes must come through as well.
    std::string message = "Shader 'x': 100% of \"quoted\" %s text";
    AddParseError(message, -1, 6);
    ASSERT_EQ(CountLogged(log, "Tintora error: " + message), 1) << log.All();
}

} // namespace
