/*
 * Builds the non-owning view of a script string; null or zero length leaves the empty default
 * members.
 */
#include "text/UTF16String.h"

#include <mono/metadata/object.h>

UTF16String::UTF16String(MonoString* string) : text(nullptr), length(0), owns(false) {
    if (!string)
        return;
    const int count = mono_string_length(string);
    if (count <= 0)
        return;
    text = reinterpret_cast<UInt16*>(mono_string_chars(string));
    length = count;
}
