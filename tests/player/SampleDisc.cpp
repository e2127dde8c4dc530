/*
 * Points the emulated DVD drive at a host folder, loads level 0's bundles and opens a persistent
 * manager over the files. Destruction runs backwards: objects go while the manager and bundles
 * still exist, since a clip's data may lie inside a bundle. The drive is then left without a root.
 */
#include "SampleDisc.h"

#include "core/GameObject.h"
#include "platform/wii/File.h"
#include "serialize/ResourceBundle.h"

#include <sdk/dvd.h>
#include <sdk/sdkctl.h>

MountedSampleDisc::MountedSampleDisc(const std::string& root, unsigned bundleMask) : m_Root(root) {
    sdk_config config = *sdkctl_config();
    config.disc_root = m_Root.c_str();
    sdkctl_init(&config);
    DVDInit();
    m_Directory = File::GetCurrentDirectory();
    File::SetCurrentDirectory("/kelvo/Data");
    bundle::LoadBundles("/kelvo/Data/mainData", 0, bundleMask, bundle::kLevelReferrer, nullptr);
    m_PM.reset(new PathNamePersistentManager(0, 2));
    m_PM->SetPathRemap("library/kelvo default resources", "/kelvo/Data/kelvo default resources");
}

MountedSampleDisc::~MountedSampleDisc() {
    // Game objects go whole, with their components; then the assets and what else was read.
    std::vector<SInt32> loaded;
    // IDs are collected first, because deleting objects while walking the map would upset the
    // iteration; each is looked up again before its delete.
    for (const auto& entry : Object::GetIDToPointerMap())
        if (entry.first > 0)
            loaded.push_back(entry.first);
    for (SInt32 id : loaded)
        if (Kelvo::GameObject* go = dynamic_pptr_cast<Kelvo::GameObject>(Object::IDToPointer(id)))
            DestroyObject(go);
    for (SInt32 id : loaded)
        if (Object* object = Object::IDToPointer(id))
            delete object;
    m_PM.reset();
    bundle::ReleaseBundles(0, bundle::kLevelReferrer);
    File::SetCurrentDirectory(m_Directory);
    sdkctl_dvd_reset();
    sdk_config config = *sdkctl_config();
    config.disc_root = nullptr;
    sdkctl_init(&config);
}
