/*
 * Builds the sample's console script and the two pictures it shows. The script asset is made and
 * listed first and kept in a file-level pointer, which the later call that puts the component on
 * the camera depends on. That call generates the textures, stores them in the managed instance's
 * fields by name, and hands the component and textures to the level's objects only when all of it
 * has worked.
 */
#include "SampleConsole.h"

#include "core/GameObject.h"
#include "gfx/Texture2D.h"
#include "gfx/TextureFormat.h"
#include "scripting/MonoBehaviour.h"
#include "scripting/MonoManager.h"
#include "scripting/MonoScript.h"
#include "scripting/MonoUtility.h"
#include "support/DiscBuilder.h"
#include "support/TplWriter.h"

#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Null until AddSampleConsoleScript has run; AddSampleConsole returns false while it is.
MonoScript* s_ConsoleScript = nullptr;

// A texture of the native RGB5A3 format filled from a picture: each texel's colour from its
// position, opaque.
Texture2D* MakeConsoleTexture(const char* name, int width, int height, int red) {
    Texture2D* texture = static_cast<Texture2D*>(Object::Produce(Texture2D::GetClassIDStatic()));
    texture->SetName(name);
    if (!texture->InitTexture(width, height, kTexFormatWiiRGB5A3, 0, 1))
        return nullptr;
    std::vector<u8> rgba(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            u8* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
            // Green grows with x and blue with y, both rounded down. In the 192 x 64 banner the
            // last column gets 191 * 255 / 192 = 253 and the last row 63 * 255 / 64 = 251, so
            // neither reaches 255.
            p[0] = u8(red), p[1] = u8(x * 255 / width), p[2] = u8(y * 255 / height), p[3] = 255;
        }
    const std::vector<u8> texels = testsupport::EncodeRgb5a3(u16(width), u16(height), rgba);
    // The copy below takes its length from the encoded texels, so a size that differs from the
    // texture's own would overrun its pixels or leave some unset.
    if (int(texels.size()) != texture->GetCompleteImageSize()) {
        std::fprintf(stderr, "kelvo-sample-builder: %s holds %d bytes, not the %d of its texels\n", name,
                     texture->GetCompleteImageSize(), int(texels.size()));
        return nullptr;
    }
    std::memcpy(texture->GetRawImageData(), texels.data(), texels.size());
    return texture;
}

bool SetTextureField(MonoBehaviour& script, const char* name, Texture2D* texture) {
    MonoObject* instance = script.GetInstance();
    // The lookup is by name, so renaming the field in the managed class makes this null and the
    // build fail.
    MonoClassField* field = instance ? mono_class_get_field_from_name(script.GetClass(), name) : nullptr;
    if (!field || !texture)
        return false;
    // For a field of reference type Mono takes the object pointer itself as the value, not the
    // address of a variable holding it.
    mono_field_set_value(instance, field, ObjectToMonoObjectImpl(texture));
    return true;
}

} // namespace

void AddSampleConsoleScript(std::vector<Object*>& settings, const char* assembly) {
    s_ConsoleScript = static_cast<MonoScript*>(Object::Produce(MonoScript::GetClassIDStatic()));
    s_ConsoleScript->Init("", 0, "SampleConsole", assembly, false);
    s_ConsoleScript->SetName("SampleConsole");
    s_ConsoleScript->SetPathName("Scripts/SampleConsole.cs");
    for (Object* object : settings)
        if (MonoManager* scripts = dynamic_pptr_cast<MonoManager>(object))
            scripts->AddScript(s_ConsoleScript);
    // The script manager woke the scripts it found when it woke; this one finds its class now.
    s_ConsoleScript->AwakeFromLoad(true);
    // Added after the loop, which must not see its vector grow.
    settings.push_back(s_ConsoleScript);
}

bool AddSampleConsole(Kelvo::GameObject& camera, std::vector<Object*>& objects) {
    if (!s_ConsoleScript)
        return false;
    MonoBehaviour* console = static_cast<MonoBehaviour*>(Object::Produce(MonoBehaviour::GetClassIDStatic()));
    console->Reset();
    camera.AddComponent(*console);
    console->SetScript(PPtr<MonoScript>(s_ConsoleScript));
    // Either texture may come back null; SetTextureField turns that into a failure below.
    Texture2D* banner = MakeConsoleTexture("SampleBanner", 192, 64, 40);
    Texture2D* icon = MakeConsoleTexture("SampleIcon", 48, 48, 220);
    if (!console->GetInstance()) {
        std::fprintf(stderr, "kelvo-sample-builder: the console script's class is not found\n");
        return false;
    }
    if (!SetTextureField(*console, "bannerImage", banner) || !SetTextureField(*console, "icon", icon)) {
        std::fprintf(stderr, "kelvo-sample-builder: the console script's textures could not be set\n");
        return false;
    }
    // The camera's components were gathered when the scene was built, before this one existed, so
    // it has to be added here itself. AddFirstLevel derives the cube's local ID from the number of
    // objects after this call, so these three count towards it.
    objects.push_back(console);
    objects.push_back(banner);
    objects.push_back(icon);
    return true;
}

bool WriteSampleNotes(const testsupport::DiscBuilder& disc) {
    return disc.WriteFile("kelvo/Data/sample-notes.txt",
                          std::string("Kelvo sample disc file\nwritten by the sample's builder\n"));
}
