/*
 * Backs the script-field fuzz target and its seed writer with a shared script runtime, cached
 * scripts and one input layout. Script starts the runtime on demand through Start, and
 * NewComponent attaches the script it returns to a fresh component. EncodeInput and DecodeInput
 * mirror each other, so a layout change must be made in both.
 */
#include "ScriptFieldsRuntime.h"

#include "core/BaseObject.h"
#include "core/PPtr.h"
#include "scripting/MonoBehaviour.h"
#include "scripting/MonoManager.h"
#include "scripting/MonoScript.h"
#include "serialize/SerializedFile.h"
#include "support/ScriptRuntime.h"
#include "support/SerializedFileWriter.h"

#include <mono/metadata/appdomain.h>

#include <map>
#include <string>

namespace scriptfuzz {
namespace {

MonoManager* s_Manager = nullptr;

} // namespace

bool Start() {
    static bool s_Tried = false;
    if (!s_Tried) {
        // Set before the attempt, so a failed start is remembered and not repeated.
        s_Tried = true;
        s_Manager = testsupport::StartScriptRuntime({KELVO_FUZZ_SCRIPTS});
    }
    return s_Manager != nullptr;
}

MonoScript* Script(const char* className) {
    static std::map<std::string, MonoScript*> s_Scripts;
    // A reference into the map, so the assignment at the end fills the cache. A failure leaves the
    // entry null, and the next call looks the class up again.
    MonoScript*& script = s_Scripts[className];
    if (script || !Start())
        return script;
    MonoClass* klass = s_Manager->GetMonoClassWithAssemblyIdentifier(className, "", "FuzzScripts.dll");
    if (!klass)
        return nullptr;
    MonoScript* made = static_cast<MonoScript*>(Object::Produce(MonoScript::GetClassIDStatic()));
    made->Init("", 0, className, "FuzzScripts.dll", false);
    if (!made->Rebuild(klass, mono_domain_get(), *s_Manager)) {
        delete made;
        return nullptr;
    }
    script = made;
    return script;
}

MonoBehaviour* NewComponent(MonoScript* script) {
    MonoBehaviour* b = static_cast<MonoBehaviour*>(Object::Produce(MonoBehaviour::GetClassIDStatic()));
    b->SetScript(PPtr<MonoScript>(script), nullptr);
    return b;
}

std::vector<uint8_t> EncodeInput(uint8_t flags, const TypeTree& tree, const std::vector<unsigned char>& data) {
    std::vector<UInt8> encoded;
    testsupport::SerializedFileWriter::EncodeTypeTree(tree, kTreeVersion, encoded);
    std::vector<uint8_t> input(1, flags);
    testsupport::Put32(input, static_cast<UInt32>(encoded.size()));
    input.insert(input.end(), encoded.begin(), encoded.end());
    input.insert(input.end(), data.begin(), data.end());
    return input;
}

bool DecodeInput(const uint8_t* bytes, size_t size, uint8_t& flags, TypeTree& tree, std::vector<unsigned char>& data) {
    if (size < 5)
        return false;
    flags = bytes[0];
    const size_t length = (size_t(bytes[1]) << 24) | (size_t(bytes[2]) << 16) | (size_t(bytes[3]) << 8) | bytes[4];
    // The size check above keeps this subtraction from wrapping.
    if (length > size - 5)
        return false;
    const UInt8* cursor = bytes + 5;
    const UInt8* end = cursor + length;
    if (!ReadTypeTree(tree, cursor, end, kTreeVersion))
        return false;
    // Data starts where the declared length ends, however much the tree decoder consumed: 12 bytes
    // with length 4 give tree bytes 5 to 8 and data bytes 9 to 11.
    data.assign(end, bytes + size);
    return true;
}

} // namespace scriptfuzz
