#pragma once
// The physics library's value types and the interfaces its user implements: the allocator, the
// error and log sink and the byte stream that cooked meshes travel through.
#include <cstddef>
#include <cstdint>

namespace px {

typedef std::uint8_t u8;
typedef std::uint16_t u16;
typedef std::uint32_t u32;

// The one version word the library accepts.
constexpr u32 kSDKVersion = 0x02060000u;

struct Vec3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    Vec3() = default;
    Vec3(float ax, float ay, float az) : x(ax), y(ay), z(az) {}
};

// Unit quaternion (x, y, z, w); the default is the identity.
struct Quat {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;
    Quat() = default;
    Quat(float ax, float ay, float az, float aw) : x(ax), y(ay), z(az), w(aw) {}
};

// A rigid placement: rotation, then translation.
struct Pose {
    Vec3 p;
    Quat q;
    Pose() = default;
    Pose(const Vec3& position, const Quat& orientation) : p(position), q(orientation) {}
};

struct Bounds3 {
    Vec3 min, max;
};

// A ray with a unit direction.
struct Ray {
    Vec3 orig, dir;
    Ray() = default;
    Ray(const Vec3& o, const Vec3& d) : orig(o), dir(d) {}
};

struct Sphere {
    Vec3 center;
    float radius = 0.0f;
    Sphere() = default;
    Sphere(const Vec3& c, float r) : center(c), radius(r) {}
};

// The points within the radius of the segment p0 to p1.
struct Capsule {
    Vec3 p0, p1;
    float radius = 0.0f;
    Capsule() = default;
    Capsule(const Vec3& a, const Vec3& b, float r) : p0(a), p1(b), radius(r) {}
};

enum MemoryType { kMemoryPersistent = 0, kMemoryTemp = 1 };

// Every block the library (and the simulation kit under it) allocates comes from here.
// A null answer is passed on as a failed allocation.
class UserAllocator {
public:
    virtual void* mallocDebug(std::size_t size, const char* fileName, int line) = 0;
    virtual void* mallocDebug(std::size_t size, const char* fileName, int line, const char* className,
                              MemoryType type) = 0;
    virtual void* malloc(std::size_t size) = 0;
    virtual void* malloc(std::size_t size, MemoryType type) = 0;
    virtual void* realloc(void* memory, std::size_t size) = 0;
    virtual void free(void* memory) = 0;
    virtual void checkDebug() {}
    virtual ~UserAllocator() {}
};

enum ErrorCode {
    kErrorNone = 0,
    kErrorInvalidParameter = 1,
    kErrorInvalidOperation = 2,
    kErrorOutOfMemory = 3,
    kErrorInternal = 4,
    kErrorAssertion = 5,
    kErrorDebugInfo = 205,
    kErrorDebugWarning = 206,
    kErrorDebugPrint = 208,
};

enum AssertResponse { kAssertContinue = 0, kAssertIgnore = 1, kAssertBreakpoint = 2 };

// Where the library reports what it refuses, what it asserts and what it prints.
class UserOutputStream {
public:
    virtual void reportError(ErrorCode code, const char* message, const char* file, int line) = 0;
    virtual AssertResponse reportAssertViolation(const char* message, const char* file, int line) = 0;
    virtual void print(const char* message) = 0;
    virtual ~UserOutputStream() {}
};

// A byte stream for cooked meshes. Values travel in memory order.
class Stream {
public:
    virtual ~Stream() {}
    virtual u8 readByte() const = 0;
    virtual u16 readWord() const = 0;
    virtual u32 readDword() const = 0;
    virtual float readFloat() const = 0;
    virtual double readDouble() const = 0;
    virtual void readBuffer(void* buffer, u32 size) const = 0;
    virtual Stream& storeByte(u8 b) = 0;
    virtual Stream& storeWord(u16 w) = 0;
    virtual Stream& storeDword(u32 d) = 0;
    virtual Stream& storeFloat(float f) = 0;
    virtual Stream& storeDouble(double f) = 0;
    virtual Stream& storeBuffer(const void* buffer, u32 size) = 0;
};

} // namespace px
