#pragma once
// Errors found while shader text is parsed or linked: each is logged at once and kept in one
// ordered, process-wide list; a flag tells the parser whether any arrived since its marker.
#include <set>
#include <string>

namespace Tintora {

struct ParseError {
    std::string message;
    int line; // line of the shader text, -1 when the error has none
    int kind; // 6 for "no subshaders can run", 0 otherwise; takes no part in ordering

    ParseError(const std::string& message_, int line_, int kind_)
        : message(message_), line(line_), kind(kind_) {}
    // By line, then by message bytes.
    bool operator<(const ParseError& other) const {
        if (line != other.line)
            return line < other.line;
        return message < other.message;
    }
};

typedef std::set<ParseError> ParseErrors;

void AddParseError(const std::string& message, int line, int kind);
void SetParseErrorMarker();
bool HasParseErrorsSinceMarker();
// Every error recorded so far, in order; an equal line and message is kept once.
const ParseErrors& GetParseErrors();

} // namespace Tintora
