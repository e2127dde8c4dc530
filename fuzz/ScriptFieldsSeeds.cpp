// Writes the seed inputs of the script-field fuzz target into the folder given, and their
// comma-separated list into the list file given: components of the fixture class with its
// constructor's values, filled, emptied and with longer arrays, in both flag settings, and
// components of other script classes whose trees the fixture class reads tolerantly. Each is
// stored by the type-tree builder and the streamed writer.
#include "ScriptFieldsRuntime.h"
#include "SeedFiles.h"

#include "core/BaseObject.h"
#include "core/ObjectSerialize.h"
#include "core/Transform.h"
#include "scripting/MonoBehaviour.h"
#include "scripting/MonoUtility.h"
#include "serialize/TransferUtility.h"

#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

bool Call(MonoBehaviour* b, const char* method, void** arguments = nullptr) {
    MonoMethod* m = mono_class_get_method_from_name(mono_object_get_class(b->GetInstance()), method, -1);
    MonoObject* exception = nullptr;
    if (m)
        mono_runtime_invoke(m, b->GetInstance(), arguments, &exception);
    return m && !exception;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    const std::string folder = argv[1];
    mkdir(folder.c_str(), 0755);
    MonoScript* kinds = scriptfuzz::Script("FieldKinds");
    if (!kinds)
        return 1;
    Transform* first = static_cast<Transform*>(Object::Produce(Transform::GetClassIDStatic()));
    Transform* second = static_cast<Transform*>(Object::Produce(Transform::GetClassIDStatic()));

    std::vector<MonoBehaviour*> components;
    components.push_back(scriptfuzz::NewComponent(kinds));
    MonoBehaviour* filled = scriptfuzz::NewComponent(kinds);
    void* targets[2] = {ObjectToMonoObjectImpl(first), ObjectToMonoObjectImpl(second)};
    if (!Call(filled, "Fill") || !Call(filled, "SetTargets", targets))
        return 1;
    components.push_back(filled);
    MonoBehaviour* emptied = scriptfuzz::NewComponent(kinds);
    if (!Call(emptied, "Fill") || !Call(emptied, "ClearNullables"))
        return 1;
    components.push_back(emptied);
    MonoBehaviour* longer = scriptfuzz::NewComponent(kinds);
    int count = 9;
    void* countArgument[1] = {&count};
    if (!Call(longer, "SetInts", countArgument))
        return 1;
    components.push_back(longer);
    for (const char* other : {"StoredInt", "DoubleHolder", "OnlyItems", "PublicDerived"}) {
        MonoScript* script = scriptfuzz::Script(other);
        if (!script)
            return 1;
        components.push_back(scriptfuzz::NewComponent(script));
    }

    std::string list;
    int index = 0;
    for (MonoBehaviour* b : components) {
        TypeTree tree;
        GenerateTypeTree(*b, &tree);
        std::vector<unsigned char> data;
        WriteObjectToVector(*b, &data, 0);
        for (uint8_t flags : {uint8_t(0), scriptfuzz::kOtherByteOrder}) {
            const std::string path = folder + "/seed" + std::to_string(index++);
            if (!fuzzseeds::WriteBytes(path, scriptfuzz::EncodeInput(flags, tree, data)))
                return 1;
            list += (list.empty() ? "" : ",") + path;
        }
    }
    FILE* f = std::fopen(argv[2], "w");
    if (!f)
        return 1;
    std::fputs(list.c_str(), f);
    return std::fclose(f) == 0 ? 0 : 1;
}
