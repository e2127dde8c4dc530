// The SDK: creation and its refusals, the global parameters, scenes and meshes, the kit's
// allocation hook and the test control.
#include "PxInternal.h"

#include "sdk/sdkctl_px.h"

#include <algorithm>
#include <cstdlib>

namespace px {
namespace detail {

namespace {

// One-shot switch for tests: TakeFailNextSDK clears it as it reads it, so one setting fails one
// creation.
bool gFailNextSDK = false;

// Every block the kit asks for carries, in front of it, the allocator that gave it, so a block
// goes back where it came from whichever SDK is current when it is freed.
constexpr std::size_t kHeader = 8;
// Null means new blocks come from std::malloc. Changing it affects later allocations only, since
// KitFree goes by the pointer stored in each block.
UserAllocator* gKitAllocator = nullptr;

void* KitAlloc(std::size_t size) {
    UserAllocator* allocator = gKitAllocator;
    // A request for 100 bytes takes 108: the allocator pointer goes at the start and the caller
    // gets the address 8 bytes in. A null allocator is stored too, and tells KitFree to use
    // std::free.
    void* block = allocator ? allocator->malloc(size + kHeader, kMemoryPersistent) : std::malloc(size + kHeader);
    if (!block)
        return nullptr;
    *static_cast<UserAllocator**>(block) = allocator;
    return static_cast<char*>(block) + kHeader;
}

void KitFree(void* memory) {
    if (!memory)
        return;
    // Steps back over the header, so this may only be given pointers that KitAlloc returned.
    char* block = static_cast<char*>(memory) - kHeader;
    UserAllocator* allocator = *reinterpret_cast<UserAllocator**>(block);
    if (allocator)
        allocator->free(block);
    else
        std::free(block);
}

// Installed before anything of the kit allocates.
struct HookInstaller {
    HookInstaller() { InstallKitHooks(); }
} gHookInstaller;

} // namespace

void InstallContactCallbacks(); // PxScene.cpp

void InstallKitHooks() {
    static bool installed = false;
    if (installed)
        return;
    // The static flag makes repeat calls do nothing, so both the static installer and
    // CreatePhysicsSDK can call this. The hooks must go in before the kit's first allocation,
    // because KitFree would read a header that an earlier block does not have.
    installed = true;
    btAlignedAllocSetCustom(&KitAlloc, &KitFree);
    InstallContactCallbacks();
}

void SetKitAllocator(UserAllocator* allocator) { gKitAllocator = allocator; }

void Report(UserOutputStream* out, ErrorCode code, const char* message, const char* file, int line) {
    // With no stream the message is dropped; the caller's refusal still shows in its return value,
    // if it has one.
    if (out)
        out->reportError(code, message, file, line);
}

SDKImpl::SDKImpl(UserAllocator* a, UserOutputStream* o) : allocator(a), out(o) {
    // Parameters not named below start at zero.
    std::fill(parameters, parameters + kParamCount, 0.0f);
    parameters[kParamPenaltyForce] = 0.6f;
    parameters[kParamSkinWidth] = kDefaultSkinWidth;
    // The two sleep thresholds are held squared, so a caller of setParameter must pass a squared
    // speed: 0.09 for 0.3.
    parameters[kParamDefaultSleepLinVelSquared] = kDefaultSleepLinearVelocity * kDefaultSleepLinearVelocity;
    parameters[kParamDefaultSleepAngVelSquared] = kDefaultSleepAngularVelocity * kDefaultSleepAngularVelocity;
    parameters[kParamBounceThreshold] = kDefaultBounceThreshold;
    parameters[kParamDynFrictScaling] = 1.0f;
    parameters[kParamStaFrictScaling] = 1.0f;
    parameters[kParamMaxAngularVelocity] = kDefaultMaxAngularVelocity;
    // The newest SDK takes over the kit's allocations, while blocks from an earlier one still go
    // back to their own allocator.
    SetKitAllocator(allocator);
}

SDKImpl::~SDKImpl() {
    // releaseScene takes the scene out of the list, which is what ends this loop. Scenes go before
    // the meshes, whose reference counts are not checked here.
    while (!scenes.empty())
        releaseScene(*scenes.back());
    for (ConvexMeshImpl* m : convexMeshes)
        delete m;
    for (TriangleMeshImpl* m : triangleMeshes)
        delete m;
    // Leaves the hook alone if an SDK with another allocator has since taken it over.
    if (gKitAllocator == allocator)
        SetKitAllocator(nullptr);
}

void SDKImpl::release() { delete this; }

bool SDKImpl::setParameter(SDKParameter parameter, float value) {
    // Valid indices run from 0 to kParamCount - 1. Beyond that only finiteness is checked, so a
    // negative value is stored as given.
    if (parameter < 0 || parameter >= kParamCount) {
        PX_REPORT(out, kErrorInvalidParameter, "setParameter: no such parameter");
        return false;
    }
    if (!Finite(value)) {
        PX_REPORT(out, kErrorInvalidParameter, "setParameter: the value is not finite");
        return false;
    }
    parameters[parameter] = value;
    return true;
}

float SDKImpl::getParameter(SDKParameter parameter) const {
    if (parameter < 0 || parameter >= kParamCount) {
        PX_REPORT(out, kErrorInvalidParameter, "getParameter: no such parameter");
        // Zero is also a legal stored value, so only the report tells a bad index apart.
        return 0.0f;
    }
    return parameters[parameter];
}

Scene* SDKImpl::createScene(const SceneDesc& desc) {
    if (!Finite(desc.gravity)) {
        PX_REPORT(out, kErrorInvalidParameter, "createScene: the gravity is not finite");
        return nullptr;
    }
    SceneImpl* scene = new SceneImpl(*this, desc);
    scenes.push_back(scene);
    return scene;
}

void SDKImpl::releaseScene(Scene& scene) {
    auto it = std::find(scenes.begin(), scenes.end(), &scene);
    if (it == scenes.end()) {
        PX_REPORT(out, kErrorInvalidParameter, "releaseScene: the scene is not of this SDK");
        return;
    }
    // Off the list before deletion, so the list never holds a pointer to a destroyed scene.
    scenes.erase(it);
    delete static_cast<SceneImpl*>(&scene);
}

TriangleMesh* SDKImpl::createTriangleMesh(const Stream& stream) {
    TriangleMeshImpl* mesh = ReadTriangleMesh(stream, out);
    // A failed read is not listed, and the null goes on to the caller. Listed meshes belong to the
    // SDK, which deletes any that are left at its end.
    if (mesh)
        triangleMeshes.push_back(mesh);
    return mesh;
}

ConvexMesh* SDKImpl::createConvexMesh(const Stream& stream) {
    ConvexMeshImpl* mesh = ReadConvexMesh(stream, out);
    if (mesh)
        convexMeshes.push_back(mesh);
    return mesh;
}

void SDKImpl::releaseTriangleMesh(TriangleMesh& mesh) {
    auto it = std::find(triangleMeshes.begin(), triangleMeshes.end(), &mesh);
    // The end test must come first, as the iterator can be dereferenced only when the mesh was
    // found. A mesh with references stays alive and listed.
    if (it == triangleMeshes.end() || (*it)->references) {
        PX_REPORT(out, kErrorInvalidOperation, "releaseTriangleMesh: the mesh is unknown or still in use");
        return;
    }
    delete *it;
    triangleMeshes.erase(it);
}

void SDKImpl::releaseConvexMesh(ConvexMesh& mesh) {
    auto it = std::find(convexMeshes.begin(), convexMeshes.end(), &mesh);
    if (it == convexMeshes.end() || (*it)->references) {
        PX_REPORT(out, kErrorInvalidOperation, "releaseConvexMesh: the mesh is unknown or still in use");
        return;
    }
    delete *it;
    convexMeshes.erase(it);
}

bool TakeFailNextSDK() {
    bool fail = gFailNextSDK;
    gFailNextSDK = false;
    return fail;
}

} // namespace detail

PhysicsSDK* CreatePhysicsSDK(u32 version, UserAllocator* allocator, UserOutputStream* outputStream) {
    detail::InstallKitHooks();
    if (version != kSDKVersion) {
        PX_REPORT(outputStream, kErrorInvalidParameter, "CreatePhysicsSDK: wrong version word");
        return nullptr;
    }
    if (!allocator) {
        PX_REPORT(outputStream, kErrorInvalidParameter, "CreatePhysicsSDK: no allocator");
        return nullptr;
    }
    // Tested after the argument checks, so a call refused for its version or allocator does not
    // use up the pending failure.
    if (detail::TakeFailNextSDK()) {
        PX_REPORT(outputStream, kErrorInternal, "CreatePhysicsSDK: creation failed");
        return nullptr;
    }
    return new detail::SDKImpl(allocator, outputStream);
}

float CombineMaterialValues(float a, CombineMode modeA, float b, CombineMode modeB) {
    // When the modes differ, the one with the larger enumerator decides, so swapping the two
    // materials gives the same result. With both set to average, 0.2 and 0.6 give 0.4; with both
    // set to multiply, 0.12.
    switch (std::max(modeA, modeB)) {
    case kCombineMin:
        return std::min(a, b);
    case kCombineMultiply:
        return a * b;
    case kCombineMax:
        return std::max(a, b);
    case kCombineAverage:
    default:
        return (a + b) * 0.5f;
    }
}

} // namespace px

namespace px::detail {
// Outside the unnamed namespace, unlike gFailNextSDK, so it has external linkage and other sources
// can declare it.
bool gFailNextCooking = false;
}

extern "C" {
void sdkctl_px_fail_next_sdk(void) { px::detail::gFailNextSDK = true; }
void sdkctl_px_fail_next_cooking(void) { px::detail::gFailNextCooking = true; }
// Clears failures that were requested but not yet taken, so they do not carry over into the next
// test.
void sdkctl_px_reset(void) {
    px::detail::gFailNextSDK = false;
    px::detail::gFailNextCooking = false;
}
}
