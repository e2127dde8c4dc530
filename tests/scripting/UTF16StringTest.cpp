// The GUI code's text views of script strings: a view points into the string's own characters
// without copying (the runtime's collector never moves objects), a copy owns its units.
#include "ScriptingEnvironment.h"

#include "text/UTF16String.h"

#include <gtest/gtest.h>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/object.h>

namespace {

TEST(UTF16StringOfScriptStrings, ViewsPointIntoTheStringAndCopiesOwnTheirUnits) {
    ASSERT_TRUE(scriptingtest::RuntimeStarted());
    // "gr", u-umlaut, sharp s, a space and U+1F600: seven UTF-16 units, the last two a surrogate
    // pair.
    MonoString* managed = mono_string_new(mono_domain_get(), "gr\xc3\xbc\xc3\x9f \xf0\x9f\x98\x80");
    ASSERT_NE(managed, nullptr);
    UInt16* chars = reinterpret_cast<UInt16*>(mono_string_chars(managed));
    UTF16String view(managed);
    EXPECT_EQ(view.text, chars);
    EXPECT_FALSE(view.owns);
    EXPECT_EQ(view.length, 7);
    EXPECT_EQ(view.text[2], 0xfc);
    EXPECT_EQ(view.text[6], 0xde00);

    UTF16String copy(view), assigned;
    assigned = view;
    for (const UTF16String* owned : {&copy, &assigned}) {
        EXPECT_TRUE(owned->owns);
        EXPECT_NE(owned->text, chars);
        EXPECT_EQ(owned->length, 7);
        EXPECT_TRUE(*owned == view);
    }
    // The view sees a change to the string's characters; the copies keep theirs.
    chars[0] = 'G';
    EXPECT_EQ(view.text[0], 'G');
    EXPECT_EQ(copy.text[0], 'g');
    EXPECT_FALSE(copy == view);

    // An empty string gives no units, and so does its copy.
    UTF16String empty(mono_string_new(mono_domain_get(), ""));
    EXPECT_EQ(empty.text, nullptr);
    EXPECT_EQ(empty.length, 0);
    EXPECT_FALSE(empty.owns);
    UTF16String emptyCopy(empty);
    EXPECT_EQ(emptyCopy.text, nullptr);
    EXPECT_FALSE(emptyCopy.owns);
    EXPECT_TRUE(emptyCopy == UTF16String());
}

} // namespace
