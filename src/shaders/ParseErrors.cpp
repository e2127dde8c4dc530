#include "shaders/ParseErrors.h"

#include "core/Logging.h"

namespace Tintora {

namespace {
// Built on first use: errors can arrive while other files' statics are still being made.
ParseErrors& Errors() {
    static ParseErrors* s_ParseErrors = new ParseErrors;
    return *s_ParseErrors;
}
bool s_HasErrorsSinceMarker = false;
} // namespace

void AddParseError(const std::string& message, int line, int kind) {
    Errors().insert(ParseError(message, line, kind));
    std::string text = "Tintora error: " + message;
    DebugStringToFile(text.c_str(), 0, "ParseErrors", __LINE__, kLogError);
    s_HasErrorsSinceMarker = true;
}

void SetParseErrorMarker() { s_HasErrorsSinceMarker = false; }

bool HasParseErrorsSinceMarker() { return s_HasErrorsSinceMarker; }

const ParseErrors& GetParseErrors() { return Errors(); }

} // namespace Tintora
