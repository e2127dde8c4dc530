// Vertex channel bindings: names, the accepted pairs, and merging.
#include "shaders/ChannelAssigns.h"
#include "shaders/ParseErrors.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using Tintora::ChannelAssigns;

// Checks the table that binds shader channels to vertex components: name lookup, the pairs that
// Bind takes, and what Unbind and MergeWith leave behind. A set is read through three views that
// must agree after a bind: the source of a target, a mask of bound targets and a mask of sources.
// Where a call must change nothing, a copy taken beforehand is compared byte for byte, so no field
// can change unnoticed.
bool SameBindings(const ChannelAssigns& a, const ChannelAssigns& b) {
    return std::memcmp(&a, &b, sizeof(ChannelAssigns)) == 0;
}

TEST(ChannelAssigns, ChannelNamesInAnyCase) {
    struct Case {
        const char* name;
        int channel;
    } cases[] = {
        {"texcoord1", 4}, {"TexCoord1", 4}, {"TEXCOORD1", 4}, {"vertex", 0}, {"Normal", 1},
        {"color", 2},     {"texcoord", 3},  {"tangent", 5},   {"position", -1},
        {"", -1},         {"TEXCOORD2", -1}, {"COLOR ", -1},
    };
    // Case is ignored but the whole text must match: "COLOR " with its trailing space gives -1,
    // just as an unknown or empty name does.
    for (const Case& c : cases)
        EXPECT_EQ(Tintora::GetShaderChannelFromName(c.name), c.channel) << c.name;
}

TEST(ChannelAssigns, ANewSetIsEmpty) {
    ChannelAssigns a;
    EXPECT_EQ(a.GetTargetMap(), 0u);
    EXPECT_EQ(a.GetSourceMap(), 0u);
    for (int c = 0; c < kVertexCompCount; ++c)
        EXPECT_EQ(a.GetSourceForTarget(VertexComponent(c)), kShaderChannelNone);
}

TEST(ChannelAssigns, AcceptedAndRefusedPairs) {
    struct Case {
        // Plain ints, so that the table can hold values outside both enums, such as 40 or -1; they
        // are cast at the call.
        int source, target;
        bool accepted;
        const char* message; // the refusal's text
    } cases[] = {
        {kShaderChannelVertex, kVertexCompVertex, true, nullptr},
        {kShaderChannelNormal, kVertexCompNormal, true, nullptr},
        {kShaderChannelColor, kVertexCompColor, true, nullptr},
        {kShaderChannelTexCoord0, kVertexCompTexCoord, true, nullptr},
        {kShaderChannelTexCoord1, kVertexCompTexCoord7, true, nullptr},
        {kShaderChannelTangent, kVertexCompTexCoord0 + 1, true, nullptr},
        {kShaderChannelColor, 18, true, nullptr}, // generic attribute 5
        {kShaderChannelTangent, kVertexCompAttrib15, true, nullptr},
        {kShaderChannelNormal, kVertexCompColor, false, "Invalid channel binding (NORMAL to 2)"},
        {kShaderChannelVertex, kVertexCompNormal, false, "Invalid channel binding (VERTEX to 3)"},
        {kShaderChannelColor, kVertexCompNone, false, "Invalid channel binding (COLOR to 0)"},
        {kShaderChannelTexCoord0, kVertexCompVertex, false,
         "Invalid channel binding (TEXCOORD to 1)"},
        // Sources outside the channels are refused for generic attributes too.
        {kShaderChannelNone, 13, false, "Invalid channel binding (<none> to 13)"},
        {kShaderChannelNone, kVertexCompVertex, false, "Invalid channel binding (<none> to 1)"},
        {6, 20, false, "Invalid channel binding (<none> to 20)"},
        {40, 20, false, "Invalid channel binding (<none> to 20)"},
        // Components outside the table are refused.
        {kShaderChannelColor, 29, false, "Invalid channel binding (COLOR to 29)"},
        {kShaderChannelTexCoord0, -1, false, "Invalid channel binding (TEXCOORD to -1)"},
        {kShaderChannelVertex, 1000, false, "Invalid channel binding (VERTEX to 1000)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source << " to " << c.target);
        ChannelAssigns a;
        // One binding exists before the call under test, so a refusal can be seen to leave earlier
        // bindings alone.
        a.Bind(kShaderChannelColor, kVertexCompColor);
        ChannelAssigns before = a;
        testsupport::LogCapture log;
        // The marker goes after the setup Bind, so the check below counts errors from the second
        // Bind alone.
        Tintora::SetParseErrorMarker();
        a.Bind(ShaderChannel(c.source), VertexComponent(c.target));
        EXPECT_EQ(Tintora::HasParseErrorsSinceMarker(), !c.accepted);
        if (c.accepted) {
            EXPECT_EQ(a.GetSourceForTarget(VertexComponent(c.target)), c.source);
            // The shifts stay inside the accepted branch, where both numbers are small enough for
            // a 32-bit mask. Target 18 tests bit 18; shifting by -1 or 1000 would be undefined.
            EXPECT_NE(a.GetTargetMap() & (1u << c.target), 0u);
            EXPECT_NE(a.GetSourceMap() & (1u << c.source), 0u);
            EXPECT_TRUE(log.Entries().empty()) << log.All();
        } else {
            EXPECT_TRUE(SameBindings(a, before));
            EXPECT_TRUE(log.Contains(std::string("Tintora error: ") + c.message)) << log.All();
            // The recorded error holds the bare message, without the "Tintora error: " prefix of
            // the log line.
            EXPECT_EQ(Tintora::GetParseErrors().count(Tintora::ParseError(c.message, 0, 0)), 1u);
        }
    }
}

TEST(ChannelAssigns, UnbindKeepsTheSourceBit) {
    ChannelAssigns a;
    a.Bind(kShaderChannelTexCoord1, kVertexCompTexCoord0);
    // Unbinding empties the target's entry and its mask bit but not the source's bit, so a set bit
    // in the source map does not prove that a target still uses that channel.
    a.Unbind(kVertexCompTexCoord0);
    EXPECT_EQ(a.GetSourceForTarget(kVertexCompTexCoord0), kShaderChannelNone);
    EXPECT_EQ(a.GetTargetMap(), 0u);
    EXPECT_EQ(a.GetSourceMap(), 1u << kShaderChannelTexCoord1);
    // Components outside the table are ignored.
    ChannelAssigns before = a;
    a.Unbind(VertexComponent(29));
    a.Unbind(VertexComponent(-1));
    EXPECT_TRUE(SameBindings(a, before));
}

TEST(ChannelAssigns, MergeBindsWhatTheOtherBinds) {
    ChannelAssigns a;
    a.Bind(kShaderChannelVertex, kVertexCompVertex);
    a.Bind(kShaderChannelTexCoord0, kVertexCompTexCoord0);
    ChannelAssigns before = a;

    // Unbound targets in the argument do not clear bindings here.
    a.MergeWith(ChannelAssigns());
    EXPECT_TRUE(SameBindings(a, before));

    ChannelAssigns other;
    other.Bind(kShaderChannelTexCoord1, kVertexCompTexCoord0);
    other.Bind(kShaderChannelNormal, kVertexCompNormal);
    // Three cases meet here: the vertex binding exists only in a and stays, the first texture
    // coordinate is bound in both and takes the other's source, and the normal exists only in the
    // other set and is added.
    a.MergeWith(other);
    EXPECT_EQ(a.GetSourceForTarget(kVertexCompVertex), kShaderChannelVertex);
    EXPECT_EQ(a.GetSourceForTarget(kVertexCompTexCoord0), kShaderChannelTexCoord1);
    EXPECT_EQ(a.GetSourceForTarget(kVertexCompNormal), kShaderChannelNormal);
    // The replaced source's bit stays, as with Unbind.
    EXPECT_EQ(a.GetSourceMap(), (1u << kShaderChannelVertex) | (1u << kShaderChannelTexCoord0) |
                                    (1u << kShaderChannelTexCoord1) |
                                    (1u << kShaderChannelNormal));
    EXPECT_EQ(a.GetTargetMap(),
              (1u << kVertexCompVertex) | (1u << kVertexCompTexCoord0) | (1u << kVertexCompNormal));
}

} // namespace
