// Custom bodies of the WiiInput family's save data rows (NVBase, NVFile, NVDirectory, NVSystem,
// NVBanner). Each handle's first field holds its nvmem record; every member of a handle without
// one (a failed allocation, or after Cleanup) raises the empty System.NullReferenceException.
// The flash transfers read and write only inside a live script block.
#include "bindings/BindingBodies.gen.h"

#include "bindings/BindingUtility.h"
#include "bindings/ConsoleChecks.h"
#include "bindings/WiiConsoleBindings.h"
#include "core/Endian.h"
#include "gfx/GfxDevice.h"
#include "gfx/Texture2D.h"
#include "gfx/TextureFormat.h"
#include "gfx/TexturesWii.h"
#include "gfx/WiiTextureConversion.h"
#include "platform/wii/NVMem.h"
#include "platform/wii/ScriptBlocks.h"
#include "platform/wii/WiiMemory.h"
#include "scripting/MonoUtility.h"

#include <sdk/nand.h>
#include <sdk/os.h>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/object.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Going through unsigned makes negatives well defined: -1 gives 255, and 0x13C gives 0x3C. Higher
// bits are dropped without an error.
UInt8 Low8(int value) { return UInt8(unsigned(value) & 0xFFu); }
// Script addresses arrive as signed ints, and those with the top bit set are negative: -1879044096
// is the address 0x90001000.
UInt32 U32(int value) { return UInt32(unsigned(value)); }

// The records sit at the start of their handle classes: the common results are read through
// the first base whichever class the handle is.
nvmem::AsyncBaseImpl& BaseOf(MonoObject* self) { return HandleReference<nvmem::AsyncBaseImpl>(self); }

// Builds a default record for the handle classes whose constructors take no arguments. The memory
// comes from AllocMem2, not from new, so a plain delete must not be used on it; Cleanup goes
// through the record's Release instead.
template <class T>
void NewRecord(MonoObject* self) {
    void* memory = wii::AllocMem2(sizeof(T), 8);
    T* record = memory ? new (memory) T() : nullptr;
    // A failed allocation stores null and raises nothing here. The script meets the exception at
    // its first use of the handle.
    SetHandleField(self, record);
}

// A flash transfer between the file and a script block: refused at the start with
// NAND_RESULT_INVALID (nothing touched) unless the whole range lies inside one live block; a
// started transfer pins the block until its completion.
template <class Start>
long Transfer(nvmem::File& file, int address, int size, Start start) {
    const UInt32 at = U32(address), count = U32(size);
    // The range is tested before anything else, since the address is only a number supplied by the
    // script.
    const bool live = wii::ScriptRangeIsLive(at, count);
    // With an operation already pending, m_PinnedBuffer may belong to that transfer. Overwriting
    // it would lose track of the block the earlier transfer still holds, so no second pin is
    // taken.
    const bool pin = live && !file.IsPending();
    if (pin) {
        // Pinned before the start, because the completion may arrive before start returns and must
        // then find both the pin and the address to release.
        wii::PinScriptBlock(at, nullptr, &file);
        file.m_PinnedBuffer = at;
    }
    // Start is called for a refused range as well, with NAND_RESULT_INVALID as its check value, so
    // the refusal goes through the file record like other results.
    const long result = start(reinterpret_cast<void*>(uintptr_t(at)), count, live ? NAND_RESULT_OK : NAND_RESULT_INVALID);
    // A transfer that did not start has no completion to release the block, so the pin is undone
    // here. After NAND_RESULT_OK it is left alone, as it then belongs to the completion. The pin
    // flag keeps this from releasing another transfer's block.
    if (pin && result != NAND_RESULT_OK) {
        file.m_PinnedBuffer = 0;
        wii::UnpinScriptBlock(at, &file);
    }
    return result;
}

} // namespace

// ---- NVBase ----

bool NVBase_Get_Custom_PropSuccess(MonoObject* self) {
    const nvmem::AsyncBaseImpl& r = BaseOf(self);
    // Success needs three things: the start was accepted, the operation has finished, and it
    // finished well. Testing m_Completed before m_AsyncResult keeps a value that is not yet final
    // from counting, so this is also false while the operation runs.
    return r.m_Result == NAND_RESULT_OK && r.m_Completed && r.m_AsyncResult == NAND_RESULT_OK;
}
int NVBase_Get_Custom_PropResult(MonoObject* self) { return BaseOf(self).m_Result; }
int NVBase_Get_Custom_PropAsyncResult(MonoObject* self) { return BaseOf(self).m_AsyncResult; }
bool NVBase_Get_Custom_PropCompleted(MonoObject* self) { return BaseOf(self).m_Completed; }

// ---- NVFile ----

void NVFile_CUSTOM_NVFile(MonoObject* self) { NewRecord<nvmem::File>(self); }
// Cleanup receives the record itself, not the managed handle, and calls straight through it, so
// the caller must pass an existing record.
void NVFile_CUSTOM_Cleanup(nvmem::File* native) { native->Release(); }

int NVFile_CUSTOM_CreateImpl(MonoObject* self, MonoString* path, int permissions, int attributes) {
    // The handle is resolved in a statement of its own, so a missing record raises before the path
    // is converted.
    nvmem::File& file = HandleReference<nvmem::File>(self);
    return int(file.Create(MonoStringToCpp(path), Low8(permissions), Low8(attributes)));
}

int NVFile_CUSTOM_OpenImpl(MonoObject* self, MonoString* path, int mode) {
    nvmem::File& file = HandleReference<nvmem::File>(self);
    return int(file.Open(MonoStringToCpp(path), Low8(mode)));
}

int NVFile_CUSTOM_ReadImpl(MonoObject* self, int address, int size) {
    nvmem::File& file = HandleReference<nvmem::File>(self);
    // Transfer decides the address, the count and the check value; the lambda only picks the
    // direction. Its result is what tells Transfer whether to keep the pin.
    return int(Transfer(file, address, size, [&file](void* buffer, UInt32 count, long check) {
        return file.Read(buffer, count, check);
    }));
}

int NVFile_CUSTOM_WriteImpl(MonoObject* self, int address, int size) {
    nvmem::File& file = HandleReference<nvmem::File>(self);
    return int(Transfer(file, address, size, [&file](void* buffer, UInt32 count, long check) {
        return file.Write(buffer, count, check);
    }));
}

int NVFile_CUSTOM_CloseImpl(MonoObject* self) { return int(HandleReference<nvmem::File>(self).Close()); }
int NVFile_CUSTOM_GetLengthImpl(MonoObject* self) { return int(HandleReference<nvmem::File>(self).GetLength()); }
int NVFile_CUSTOM_TellImpl(MonoObject* self) { return int(HandleReference<nvmem::File>(self).Tell()); }
int NVFile_CUSTOM_SeekImpl(MonoObject* self, int offset, int origin) {
    return int(HandleReference<nvmem::File>(self).Seek(offset, origin));
}
// The three properties read what the record holds and start nothing on the flash. A script that
// wants a fresh value calls the matching Impl member and waits for its completion first.
int NVFile_Get_Custom_PropLength(MonoObject* self) { return int(HandleReference<nvmem::File>(self).m_Length); }
int NVFile_Get_Custom_PropPosition(MonoObject* self) { return HandleReference<nvmem::File>(self).m_Position; }
int NVFile_Get_Custom_PropReadWriteBytes(MonoObject* self) { return HandleReference<nvmem::File>(self).m_Transferred; }

// ---- NVDirectory ----

void NVDirectory_CUSTOM_NVDirectory(MonoObject* self) { NewRecord<nvmem::Directory>(self); }
void NVDirectory_CUSTOM_Cleanup(nvmem::Directory* native) { native->Release(); }

int NVDirectory_CUSTOM_ReadImpl(MonoObject* self, MonoString* path) {
    return int(HandleReference<nvmem::Directory>(self).Read(MonoStringToCpp(path)));
}

// One element per listed entry; names only from a completed listing and never past the names
// buffer (count × (longest name + 1) bytes); the elements without a name stay null.
MonoArray* NVDirectory_CUSTOM_GetDirectoryContent(MonoObject* self) {
    nvmem::Directory& dir = HandleReference<nvmem::Directory>(self);
    // Read once, so the array's length and the limits given to the name splitter agree with each
    // other.
    const UInt32 count = dir.m_EntryCount;
    std::vector<std::string> names;
    // An unfinished or failed listing skips the split, leaving names empty, so the array still has
    // its full length but holds only nulls. For three entries the scan is bounded at 3 *
    // (NAND_MAX_NAME + 1) bytes.
    if (dir.m_Completed && dir.m_AsyncResult == NAND_RESULT_OK && dir.m_NameList)
        consolechecks::SplitDirectoryNames(dir.m_NameList, count * (NAND_MAX_NAME + 1), count, &names);
    MonoArray* array = mono_array_new(mono_domain_get(), mono_get_string_class(), count);
    if (!array)
        return nullptr;
    // Runs over the names found, not over the entry count. With five entries and four readable
    // names, elements 0 to 3 are set and element 4 stays null.
    for (size_t i = 0; i < names.size(); ++i)
        mono_array_setref(array, i, MonoStringNew(names[i]));
    return array;
}

int NVDirectory_CUSTOM_CreateImpl(MonoObject* self, MonoString* path, int permissions, int attributes) {
    nvmem::Directory& dir = HandleReference<nvmem::Directory>(self);
    return int(dir.Create(MonoStringToCpp(path), Low8(permissions), Low8(attributes)));
}

int NVDirectory_CUSTOM_ChangeCurrentImpl(MonoObject* self, MonoString* path) {
    return int(HandleReference<nvmem::Directory>(self).ChangeCurrent(MonoStringToCpp(path)));
}

// Current and home directory come from static members, so these two need no handle and raise no
// exception for a missing record.
MonoString* NVDirectory_Get_Custom_PropCurrent() { return MonoStringNew(nvmem::Directory::GetCurrent()); }
MonoString* NVDirectory_Get_Custom_PropHome() { return MonoStringNew(nvmem::Directory::GetHome()); }

// ---- NVSystem ----

void NVSystem_CUSTOM_Cleanup(nvmem::System* native) { native->Release(); }
void NVSystem_CUSTOM_NVSystem(MonoObject* self) { NewRecord<nvmem::System>(self); }

namespace {
nvmem::System& SystemOf(MonoObject* self) { return HandleReference<nvmem::System>(self); }
} // namespace

int NVSystem_CUSTOM_DeleteImpl(MonoObject* self, MonoString* path) {
    return int(SystemOf(self).Delete(MonoStringToCpp(path)));
}
int NVSystem_CUSTOM_MoveImpl(MonoObject* self, MonoString* path, MonoString* destinationDir) {
    nvmem::System& sys = SystemOf(self);
    return int(sys.Move(MonoStringToCpp(path), MonoStringToCpp(destinationDir)));
}
int NVSystem_CUSTOM_SetStatusImpl(MonoObject* self, MonoString* path, int ownerId, int groupId, int attributes,
                                  int permissions) {
    nvmem::System& sys = SystemOf(self);
    // The group ID is cut to 16 bits, so 0x12345 becomes 0x2345, and the two byte fields are cut
    // by Low8. The owner ID is passed whole.
    return int(sys.SetStatus(MonoStringToCpp(path), ownerId, UInt16(unsigned(groupId) & 0xFFFFu), Low8(attributes),
                             Low8(permissions)));
}
int NVSystem_CUSTOM_GetStatusImpl(MonoObject* self, MonoString* path) {
    return int(SystemOf(self).GetStatus(MonoStringToCpp(path)));
}

// Filled from the 8-byte status record's fields, never copied past it.
NVStatusWords NVSystem_Get_Custom_PropStatus(MonoObject* self) {
    const NANDStatus& s = SystemOf(self).m_Status;
    NVStatusWords out;
    out.ownerId = s.ownerId;
    // Each field is widened to 32 bits before its shift, so a permission of 0x80 or more does not
    // shift into the sign bit of an int. Group 0x3031, attribute 0x02 and permission 0x3C give
    // 0x3C023031.
    out.groupAttributePermission = UInt32(s.groupId) | (UInt32(s.attribute) << 16) | (UInt32(s.permission) << 24);
    // The struct starts uninitialised, so this word has to be set as well, or stack contents would
    // reach the script.
    out.reserved = 0;
    return out;
}

int NVSystem_CUSTOM_GetTypeImpl(MonoObject* self, MonoString* path) {
    return int(SystemOf(self).GetType(MonoStringToCpp(path)));
}
int NVSystem_Get_Custom_PropType(MonoObject* self) { return SystemOf(self).m_Type; }
int NVSystem_CUSTOM_GetFreeBlocksImpl(MonoObject* self) { return int(SystemOf(self).GetFreeBlocks()); }
int NVSystem_Get_Custom_PropFreeBytes(MonoObject* self) { return int(SystemOf(self).m_FreeBytes); }
int NVSystem_Get_Custom_PropFreeNodes(MonoObject* self) { return int(SystemOf(self).m_FreeInodes); }
int NVSystem_CUSTOM_CheckImpl(MonoObject* self, int space, int inodes) {
    return int(SystemOf(self).Check(space, inodes));
}
int NVSystem_Get_Custom_PropCheckResult(MonoObject* self) { return int(SystemOf(self).m_CheckAnswer); }
bool NVSystem_CUSTOM_TestCheckResult(MonoObject* self, int mask) {
    // True when at least one bit of the mask is set in the answer, not only when all are: answer 5
    // with mask 6 is true because of bit 2. A mask of 0 is always false.
    return (SystemOf(self).m_CheckAnswer & U32(mask)) != 0;
}
int NVSystem_CUSTOM_GetAvailableAreaImpl(MonoObject* self) { return int(SystemOf(self).GetAvailableArea()); }
int NVSystem_Get_Custom_PropAvailableBlocks(MonoObject* self) { return int(SystemOf(self).m_AvailableBlocks); }
int NVSystem_Get_Custom_PropAvailableNodes(MonoObject* self) { return int(SystemOf(self).m_AvailableInodes); }
int NVSystem_CUSTOM_GetHomeDirUsageImpl(MonoObject* self) { return int(SystemOf(self).GetHomeDirUsage()); }
int NVSystem_Get_Custom_PropHomeDirBlocks(MonoObject* self) { return int(SystemOf(self).m_HomeBlocks); }
int NVSystem_Get_Custom_PropHomeDirNodes(MonoObject* self) { return int(SystemOf(self).m_HomeInodes); }
int NVSystem_CUSTOM_GetTmpDirUsageImpl(MonoObject* self) { return int(SystemOf(self).GetTmpDirUsage()); }
int NVSystem_Get_Custom_PropTmpDirBlocks(MonoObject* self) { return int(SystemOf(self).m_TmpBlocks); }
int NVSystem_Get_Custom_PropTmpDirNodes(MonoObject* self) { return int(SystemOf(self).m_TmpInodes); }

// ---- NVBanner ----

namespace {

const int kTitleUnits = 20;

// The first 20 UTF-16 units of a script string; null is empty.
int Units(MonoString* text, const UInt16** units) {
    *units = nullptr;
    // The pointer has already been set to null, so a null string gives a matching pair of null and
    // 0.
    if (!text)
        return 0;
    *units = reinterpret_cast<const UInt16*>(mono_string_chars(text));
    const int length = mono_string_length(text);
    // The pointer leads into the managed string itself, so callers must go by this length and not
    // look for a terminator: a 25-unit title gives 20 with more text following, a 7-unit one gives
    // 7.
    return length < kTitleUnits ? length : kTitleUnits;
}

nvmem::Banner& BannerOf(MonoObject* self) { return HandleReference<nvmem::Banner>(self); }

// The device record of a texture, or null.
const WiiTexture* DeviceTexture(Texture2D& texture) {
    // The lookup goes by instance ID, and a texture without an entry gives null, which both
    // setters below turn into an exception.
    return GetGfxDevice().GetTextures().GetTexture(texture.GetInstanceID());
}

bool IsNativeRgb5a3(const Texture2D& texture, int width, int height) {
    // Size and format must match exactly because the setters neither scale nor convert; the image
    // is only flipped on its way into the banner.
    return texture.GetGLWidth() == width && texture.GetGLHeight() == height &&
           texture.GetTextureFormat() == kTexFormatWiiRGB5A3;
}

// The texture's GX image turned upside down into a temporary MEM1 block of the GX size, handed
// to |store|, then freed.
template <class Store>
void StoreFlipped(const WiiTexture& device, int width, int height, Store store) {
    // RGB5A3 takes two bytes per pixel, so a 192 by 64 banner needs 24576 bytes and a 48 by 48
    // icon 4608.
    const UInt32 size = wii::GetGxTextureSize(GX_TF_RGB5A3, width, height);
    UInt8* flipped = static_cast<UInt8*>(wii::AllocMem1(size, 32));
    // Without a temporary block the store is skipped quietly, and the banner keeps the image it
    // had.
    if (!flipped)
        return;
    const UInt8* image = static_cast<const UInt8*>(GXGetTexObjData(&device.texObj));
    // The store runs only after a complete flip. It has to copy what it needs before returning,
    // because the block is freed straight after it.
    if (image && wii::FlipImageVertically(image, GX_TF_RGB5A3, width, height, flipped))
        store(flipped);
    wii::FreeMem1(flipped);
}

} // namespace

void NVBanner_CUSTOM_NVBanner(MonoObject* self, int flags, MonoString* title, MonoString* subtitle) {
    const UInt16* titleUnits;
    const UInt16* subtitleUnits;
    // Both lengths are taken before the record is built, and the banner's constructor receives
    // them together with pointers into the managed strings.
    const int titleLength = Units(title, &titleUnits);
    const int subtitleLength = Units(subtitle, &subtitleUnits);
    void* memory = wii::AllocMem2(sizeof(nvmem::Banner), 8);
    // The constructor takes arguments, so NewRecord does not fit, but the failure rule is the
    // same: no memory means a null handle.
    nvmem::Banner* banner =
        memory ? new (memory) nvmem::Banner(U32(flags), titleUnits, titleLength, subtitleUnits, subtitleLength) : nullptr;
    SetHandleField(self, banner);
}

void NVBanner_CUSTOM_Cleanup(nvmem::Banner* native) {
    // The record was built by placement new in MEM2, so it is taken down in two steps: the
    // destructor while the memory is still valid, then the block itself.
    native->~Banner();
    wii::FreeMem2(native);
}

void NVBanner_CUSTOM_SetBanner(MonoObject* self, Reference<Texture2D> texture) {
    nvmem::Banner& banner = BannerOf(self);
    Texture2D* t = texture.GetPtr();
    const WiiTexture* device = t ? DeviceTexture(*t) : nullptr;
    // One message covers a null texture, one without a device record, and a wrong size or format.
    // The device test comes first, so *t is not reached when t is null.
    if (!device || !IsNativeRgb5a3(*t, 192, 64))
        RaiseArgumentException("Invalid texture");
    StoreFlipped(*device, 192, 64, [&banner](const UInt8* image) { banner.SetBannerTexture(image); });
}

void NVBanner_CUSTOM_SetIcon(MonoObject* self, int index, Reference<Texture2D> texture) {
    nvmem::Banner& banner = BannerOf(self);
    Texture2D* t = texture.GetPtr();
    const WiiTexture* device = t ? DeviceTexture(*t) : nullptr;
    // The checks run in order: device record, then size and format, then index. A call with
    // several bad arguments reports the first of these.
    if (!device)
        RaiseArgumentException("Internal texture data was not found");
    if (!IsNativeRgb5a3(*t, 48, 48))
        RaiseArgumentException("Invalid texture format or dimensions");
    if (index < 0 || index >= nvmem::Banner::kIconCount)
        RaiseOutOfRangeException("Icon index is out of range");
    StoreFlipped(*device, 48, 48, [&banner, index](const UInt8* image) { banner.SetIconTexture(index, image); });
}

// Two bits per icon in the big-endian speed word; a speed outside 0 to 3 is clamped into it so
// that it never reaches the next icon's bits.
void NVBanner_CUSTOM_SetIconSpeed(MonoObject* self, int index, int speed) {
    nvmem::Banner& banner = BannerOf(self);
    if (index < 0 || index >= nvmem::Banner::kIconCount)
        RaiseOutOfRangeException("Icon index is out of range");
    UInt8* data = banner.GetData();
    // A banner without data ignores the change and raises nothing, unlike a bad index, which has
    // already been refused above.
    if (!data)
        return;
    const UInt32 clamped = speed < 0 ? 0u : speed > 3 ? 3u : UInt32(speed);
    UInt8* word = data + offsetof(NANDBanner, iconSpeed);
    UInt32 speeds = ReadBE16(word);
    // Clears the icon's two bits before the new ones are merged in, as OR alone could not lower a
    // speed. For icon 2 and speed 3 the shift is 4, and a word of 0x0005 becomes 0x0035, with
    // icons 0 and 1 unchanged. The 16-bit word has room for eight icons.
    speeds &= ~(3u << (2 * index));
    speeds |= clamped << (2 * index);
    WriteBE16(word, UInt16(speeds));
}

// A MEM2 block holding the banner's first bytes (the leading icons of non-zero speed only),
// registered as a script block; null and size 0 when the banner has no data or MEM2 runs out.
int NVBanner_CUSTOM_CreateBufferImpl(MonoObject* self, int* size) {
    nvmem::Banner& banner = BannerOf(self);
    // Set to 0 before the first early return, so a caller sees a size of 0 on each failure path.
    if (size)
        *size = 0;
    const UInt8* data = banner.GetData();
    if (!data)
        return 0;
    // The size follows the icons in use: with speeds 1, 1, 0, 1 only the first two count, giving
    // 24736 + 2 * 4608 = 33952 bytes. Set the speeds before creating the buffer, as a later change
    // does not alter this copy.
    const UInt32 bytes = 24736u + 4608u * UInt32(banner.IconCount());
    void* block = wii::AllocMem2(bytes, 32);
    if (!block)
        return 0;
    std::memcpy(block, data, bytes);
    // Writes the copied bytes from the data cache out to memory, where hardware that bypasses the
    // cache reads them. It has to follow the copy.
    DCStoreRange(block, bytes);
    // Registration is what lets the block pass the range test in Transfer, so that a script can
    // write it to a file. The block is not freed here: it stays allocated after this call.
    wii::RegisterScriptBlock(block, bytes, wii::kScriptHeapMem2);
    if (size)
        *size = int(bytes);
    // The address travels as a signed int, negative for MEM2 addresses, and U32 turns it back when
    // the script passes it to a transfer.
    return int(UInt32(reinterpret_cast<uintptr_t>(block)));
}
