/*
 * Compares the managed classes of a loaded engine assembly with the table of layouts native code
 * was built for, and stops the player when they differ. During static initialisation the object at
 * the end hands VerifyBindingLayouts to the script manager, which calls it later with the engine
 * image. The check gathers every difference before the stop, so one run reports them all.
 */
#include "bindings/BindingLayouts.h"

#include "core/Logging.h"
#include "core/StringHelpers.h"
#include "platform/wii/FatalError.h"
#include "scripting/MonoManager.h"

#include <mono/metadata/class.h>
#include <mono/metadata/image.h>
#include <mono/metadata/object.h>

std::vector<std::string> CheckBindingLayouts(MonoImage* image, const BindingLayout* layouts, int count) {
    std::vector<std::string> differences;
    if (!image)
        return differences;
    for (int i = 0; i < count; ++i) {
        const BindingLayout& layout = layouts[i];
        MonoClass* klass = mono_class_from_name(image, layout.nameSpace, layout.className);
        // Initialising the class comes first, because the size and offsets read below exist once
        // its layout is worked out. A class that cannot be initialised is skipped like a missing
        // one.
        if (!klass || !mono_class_init(klass))
            continue;
        const std::string name = std::string(layout.nameSpace) + "." + layout.className;
        if ((mono_class_is_valuetype(klass) != 0) != layout.valueType) {
            differences.push_back(name + ": " + (layout.valueType ? "a class where the engine expects a struct"
                                                                   : "a struct where the engine expects a class"));
            // With the wrong kind, size and offsets would be measured from another base, so this
            // one line stands for the whole class.
            continue;
        }
        if (layout.valueType) {
            const int size = mono_class_value_size(klass, nullptr);
            if (size != layout.size)
                differences.push_back(Format("%s: %d bytes, the engine expects %d", name.c_str(), size, layout.size));
        }
        // Field offsets of a value type count from its boxed form's header.
        const int header = layout.valueType ? static_cast<int>(sizeof(MonoObject)) : 0;
        for (int f = 0; f < layout.fieldCount; ++f) {
            const BindingLayoutField& field = layout.fields[f];
            MonoClassField* managed = mono_class_get_field_from_name(klass, field.name);
            if (!managed) {
                differences.push_back(name + ": no field " + field.name);
                continue;
            }
            // With an 8-byte header, a struct field the runtime reports at 12 is at 4 here, while
            // a class field at 12 stays at 12.
            const int offset = static_cast<int>(mono_field_get_offset(managed)) - header;
            if (offset != field.offset)
                differences.push_back(Format("%s: field %s at %d, the engine expects %d", name.c_str(), field.name,
                                             offset, field.offset));
        }
    }
    return differences;
}

void StopForLayoutDifferences(const std::vector<std::string>& differences) {
    std::string text;
    for (const std::string& line : differences) {
        printf_console("%s\n", line.c_str());
        // The separator goes in front of each line but the first, so the text does not end in one.
        text += (text.empty() ? "" : "; ") + line;
    }
    wii::FatalError("Managed layouts differ from the engine's: %s", text.c_str());
}

void VerifyBindingLayouts(MonoImage* engineImage) {
    const std::vector<std::string> differences = CheckBindingLayouts(engineImage, gBindingLayouts, gBindingLayoutCount);
    if (!differences.empty())
        StopForLayoutDifferences(differences);
}

namespace {
// Hands the check to the script manager, which runs it once the engine assembly's common classes
// are looked up.
struct InstallEngineLayoutCheck {
    InstallEngineLayoutCheck() { MonoManager::SetEngineLayoutCheck(&VerifyBindingLayouts); }
} s_InstallEngineLayoutCheck;
} // namespace
