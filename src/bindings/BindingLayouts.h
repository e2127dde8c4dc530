#pragma once
// The managed layouts the bindings share with native code, generated from the manifests' records,
// handle classes and wrapper fields, and their check against a loaded engine assembly.
#include <string>
#include <vector>

typedef struct _MonoImage MonoImage;

struct BindingLayoutField {
    const char* name;
    int offset; // from the start of the managed object (header included) for a class, of the value for a struct
};

struct BindingLayout {
    const char* nameSpace;
    const char* className;
    bool valueType;
    int size; // the value's size for a struct; -1 for a class
    const BindingLayoutField* fields;
    int fieldCount;
};

extern const BindingLayout gBindingLayouts[];
extern const int gBindingLayoutCount;

// One line per difference between the table and the classes of the image, naming the class and
// the field. A class the image does not have is not checked (the script manager reports missing
// classes itself); a field it does not have is a difference.
std::vector<std::string> CheckBindingLayouts(MonoImage* image, const BindingLayout* layouts, int count);
// Checks the engine assembly against the generated table; a difference stops the player.
void VerifyBindingLayouts(MonoImage* engineImage);
// The stop: "Managed layouts differ from the engine's: " and the differences.
[[noreturn]] void StopForLayoutDifferences(const std::vector<std::string>& differences);
