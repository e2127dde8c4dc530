// Custom bodies of the WiiDrive family: the drive, asset-bundle buffers and disc files.
//
// A disc read writes where a script says, so its destination must lie inside one live script
// block (an aligned buffer or a banner buffer); the block is pinned while the read runs, and a
// block destroyed meanwhile has the read cancelled before it is freed. A disc file's record is
// closed (which cancels its read) before it is freed. An asset-bundle buffer is not given back
// while a loaded bundle still lies in it: meshes, textures and clips read bundle memory in place.
#include "bindings/BindingBodies.gen.h"

#include "bindings/BindingUtility.h"
#include "bindings/WiiDriveRecords.h"
#include "core/Logging.h"
#include "core/PPtr.h"
#include "platform/wii/ScriptBlocks.h"
#include "player/LevelLoading.h"
#include "player/SaveAndLoadHelper.h"
#include "scripting/FinalizerQueue.h"
#include "scripting/MonoUtility.h"
#include "serialize/PersistentManager.h"
#include "serialize/ResourceBundle.h"
#include "serialize/ResourceManager.h"

#include <sdk/dvd.h>

#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include <string>

namespace {

// ---- Disc files ----

// The record in the instance's "m_Ptr", found by name.
MonoClassField* PtrField(MonoObject* self) {
    return self ? mono_class_get_field_from_name(mono_object_get_class(self), "m_Ptr") : nullptr;
}

WiiDVDFileRecord* RecordOf(MonoObject* self) {
    MonoClassField* field = PtrField(self);
    WiiDVDFileRecord* record = nullptr;
    if (field)
        mono_field_get_value(self, field, &record);
    return record;
}

void SetRecord(MonoObject* self, WiiDVDFileRecord* record) {
    if (MonoClassField* field = PtrField(self))
        mono_field_set_value(self, field, &record);
}

// The end of a read (done, failed or cancelled): the block it targeted may go now.
void ReadDone(s32 result, DVDFileInfo* info) {
    (void)result;
    WiiDVDFileRecord* record = reinterpret_cast<WiiDVDFileRecord*>(info);
    const UInt32 address = record->pinnedAddress;
    record->pinnedAddress = 0;
    if (address)
        wii::UnpinScriptBlock(address, record);
}

// The block a read targets is being destroyed: the read stops, and its completion unpins it.
void CancelRead(void* context) {
    DVDCancel(&static_cast<WiiDVDFileRecord*>(context)->info.cb);
}

// Closes the file (cancelling a read in flight) and frees the record.
void DeleteRecord(WiiDVDFileRecord* record) {
    if (!record)
        return;
    DVDClose(&record->info);
    if (record->pinnedAddress) {
        // A read the close did not reach (the file was no longer open) still holds its block.
        const UInt32 address = record->pinnedAddress;
        record->pinnedAddress = 0;
        wii::UnpinScriptBlock(address, record);
    }
    delete record;
}

// ---- Asset-bundle buffers ----

// True while a registered bundle's memory lies inside the buffer's.
bool HoldsLoadedBundles(const bundle::AssetBundleBuffer& buffer) {
    const uintptr_t begin = reinterpret_cast<uintptr_t>(buffer.GetBuffer());
    const uintptr_t end = begin + buffer.GetSize();
    if (!begin)
        return false;
    for (const bundle::UseRegistry::Map::value_type& e : bundle::s_Registry.GetBundles()) {
        if (!e.second.IsShared())
            continue;
        const uintptr_t a = reinterpret_cast<uintptr_t>(e.second.GetAddress());
        if (a < end && begin < a + e.second.size)
            return true;
    }
    return false;
}

const char kBufferInUse[] =
    "AssetBundleBuffer.Dispose: an asset bundle loaded into this buffer is still loaded; unload it with "
    "WiiDVDFile.UnloadAssetBundle first";

// Gives the buffer back unless a loaded bundle still uses it; false when it was kept.
bool DestroyBuffer(bundle::AssetBundleBuffer* buffer) {
    if (HoldsLoadedBundles(*buffer)) {
        DebugStringToFile(kBufferInUse, 0, kWiiDriveFile, 0, kLogError);
        return false;
    }
    bundle::g_BundleBuffers.remove(buffer);
    delete buffer;
    return true;
}

// A buffer whose managed object was collected: destroyed on the main thread, or kept for good
// (its memory still in use) when a loaded bundle lies in it.
void ReleaseCollectedBuffer(void* native) {
    DestroyBuffer(static_cast<bundle::AssetBundleBuffer*>(native));
}

std::string AssetBundleFile(const std::string& path) { return path + ".wii"; }

} // namespace

// ---- WiiDrive ----

void WiiDrive_CUSTOM_Pause() { DVDPause(); }
void WiiDrive_CUSTOM_Resume() { DVDResume(); }
int WiiDrive_Get_Custom_PropState() { return DVDGetDriveStatus(); }

// ---- AssetBundleBuffer ----

// A size of 0 or less, or one the memory cannot hold, leaves the field null. A second Construct
// on a live buffer keeps the first.
void AssetBundleBuffer_CUSTOM_Construct(MonoObject* self, int size) {
    if (!self || size <= 0 || GetHandleField<bundle::AssetBundleBuffer>(self))
        return;
    bundle::AssetBundleBuffer* buffer = new bundle::AssetBundleBuffer(static_cast<unsigned long>(size));
    if (!buffer->GetBuffer()) {
        delete buffer; // leaves the list again
        return;
    }
    SetHandleField(self, buffer);
}

void AssetBundleBuffer_CUSTOM_Dispose(MonoObject* self) {
    bundle::AssetBundleBuffer* buffer = GetHandleField<bundle::AssetBundleBuffer>(self);
    if (!buffer)
        return;
    if (!IsMainThread()) {
        // From a finalizer: the buffer belongs to the main thread's bundle layer.
        SetHandleField<bundle::AssetBundleBuffer>(self, nullptr);
        QueueFinalizerRelease(&ReleaseCollectedBuffer, buffer);
        return;
    }
    if (DestroyBuffer(buffer))
        SetHandleField<bundle::AssetBundleBuffer>(self, nullptr);
}

// ---- WiiDVDFile ----

// A file that does not open (missing, or a path the disc does not hold) leaves "m_Ptr" null. A
// record the instance already had is closed and freed first.
void WiiDVDFile_CUSTOM_Constructor(MonoObject* self, MonoString* path) {
    if (!self)
        return;
    const std::string name = MonoStringToCpp(path);
    DeleteRecord(RecordOf(self));
    SetRecord(self, nullptr);
    WiiDVDFileRecord* record = new WiiDVDFileRecord();
    if (!DVDOpen(name.c_str(), &record->info)) {
        delete record;
        record = nullptr;
    }
    SetRecord(self, record);
}

int WiiDVDFile_Get_Custom_PropSize(MonoObject* self) {
    WiiDVDFileRecord* record = RecordOf(self);
    return record ? static_cast<int>(record->info.length) : 0;
}

void WiiDVDFile_CUSTOM_Delete(WiiDVDFileRecord* native) { DeleteRecord(native); }

// Reads length bytes at fileOffset into address + bufferOffset with priority 2. False, with
// nothing started, without a record, with a read already in flight, or when the destination
// range is not inside one live script block.
bool WiiDVDFile_CUSTOM_ReadAsyncImpl(MonoObject* self, int address, int unused, int bufferOffset, int fileOffset,
                                     int length) {
    (void)unused;
    WiiDVDFileRecord* record = RecordOf(self);
    if (!record || record->pinnedAddress || length < 0 || fileOffset < 0)
        return false;
    const UInt32 base = static_cast<UInt32>(address);
    const UInt32 offset = static_cast<UInt32>(bufferOffset);
    if (offset > 0xFFFFFFFFu - base)
        return false;
    const UInt32 target = base + offset;
    if (target == 0 || !wii::ScriptRangeIsLive(target, static_cast<UInt32>(length)))
        return false;
    record->pinnedAddress = target;
    wii::PinScriptBlock(target, &CancelRead, record);
    if (!DVDReadAsyncPrio(&record->info, reinterpret_cast<void*>(static_cast<uintptr_t>(target)), length, fileOffset,
                          &ReadDone, 2)) {
        record->pinnedAddress = 0;
        wii::UnpinScriptBlock(target, record);
        return false;
    }
    return true;
}

// The state of the file's last read; DVD_STATE_FATAL_ERROR without a record, so that a script
// polling for the end never takes a missing file for a finished read.
int WiiDVDFile_Get_Custom_PropState(MonoObject* self) {
    WiiDVDFileRecord* record = RecordOf(self);
    return record ? DVDGetCommandBlockStatus(&record->info.cb) : DVD_STATE_FATAL_ERROR;
}

// Loads "<path>.wii" with its resource bundles "<path>-<type>.kres" (slot and mask read as
// unsigned 16-bit) into the buffer, or into blocks of their own without one. The file's object 1
// is the bundle when it is one; a missing file, or one whose object 1 is something else, gives
// a new empty bundle. The bundle survives level loads while the world plays.
MonoObject* WiiDVDFile_CUSTOM_LoadAssetBundle(MonoString* path, int slot, int mask, MonoObject* buffer) {
    const std::string prefix = MonoStringToCpp(path);
    const std::string file = AssetBundleFile(prefix);
    bundle::LoadBundles(prefix, slot & 0xFFFF, static_cast<unsigned>(mask) & 0xFFFFu, bundle::kAssetBundleReferrer,
                        GetHandleField<bundle::AssetBundleBuffer>(buffer));
    PersistentManager& manager = GetPersistentManager();
    manager.LoadFileCompletely(file, nullptr, -1);
    const int id = manager.GetInstanceIDFromPathAndFileID(file, 1);
    AssetBundle* assetBundle = nullptr;
    if (manager.GetSerializedClassID(id) == AssetBundle::GetClassIDStatic()) {
        assetBundle = dynamic_pptr_cast<AssetBundle>(Object::IDToPointer(id));
    } else {
        assetBundle = static_cast<AssetBundle*>(Object::Produce(AssetBundle::GetClassIDStatic()));
    }
    if (!assetBundle)
        return nullptr;
    PreventCleanupInPlaymodeWorkaround(assetBundle);
    return ObjectToMonoObjectImpl(assetBundle);
}

// Destroys the bundle of "<path>.wii" with every object loaded from it, closes the file's reader
// and releases the slot's resource bundles (the last two also when no bundle was found).
void WiiDVDFile_CUSTOM_UnloadAssetBundle(MonoString* path, int slot) {
    const std::string file = AssetBundleFile(MonoStringToCpp(path));
    PersistentManager& manager = GetPersistentManager();
    if (AssetBundle* assetBundle =
            dynamic_pptr_cast<AssetBundle>(Object::IDToPointer(manager.GetInstanceIDFromPathAndFileID(file, 1))))
        UnloadWiiAssetBundle(*assetBundle, true);
    manager.UnloadStream(file);
    bundle::ReleaseBundles(slot & 0xFFFF, bundle::kAssetBundleReferrer);
}
