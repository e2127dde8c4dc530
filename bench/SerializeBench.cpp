// Loading serialized files through the persistent manager, side by side with a plain read of
// the same bytes from the disc folder: the ratio of the two rates is the reader's overhead.
// One file holds many small objects, one a few objects with large arrays; bundle files are
// read whole, as the bundle layer does. Goals: many small objects load at 100 times the disc's
// top rate or more ("x_disc_rate"); large arrays at two thirds of a plain read's rate or more
// ("vs_plain_read", the plain read of the same file timed in the same run). Both ratios are of
// the thread's processor time, so a busy machine does not tilt them.
//
// A level of 1,000 meshes whose channels lie in its mesh bundle is loaded additively beside a
// level of as many such meshes, once into a level buffer the two levels share (the live meshes
// copy their channels out of it first) and once with each level's bundle in a block of its own,
// both in every pass. Goal: the shared load takes at most 1.5 times the other
// ("shared_over_own"); "copy_ms" is the part of the shared load the copies take.
#include "core/ManagerContext.h"
#include "core/NamedObject.h"
#include "core/PPtr.h"
#include "core/PathNameUtility.h"
#include "mesh/Mesh.h"
#include "platform/wii/File.h"
#include "player/LevelLoading.h"
#include "serialize/PersistentManager.h"
#include "serialize/ResourceBundle.h"
#include "serialize/TransferVisitors.h"
#include "settings/BuildSettings.h"
#include "support/BundleWriter.h"
#include "support/EngineStartup.h"
#include "support/MeshFileWriter.h"
#include "support/SerializedFileWriter.h"
#include "support/TempDir.h"

#include "Goal.h"
#include "ThreadTime.h"

#include <sdk/dvd.h>
#include <sdk/sdkctl.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

class BenchAsset : public NamedObject {
    REGISTER_DERIVED_CLASS(BenchAsset, NamedObject, 1001)
    DECLARE_OBJECT_SERIALIZE()
public:
    int m_Index = 0;
    float m_Weight = 0;
    std::vector<int> m_Links;
    std::vector<float> m_Values;
    PPtr<Object> m_Next;
};
IMPLEMENT_CLASS(BenchAsset)
template <class TransferFunction> void BenchAsset::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    transfer.Transfer(m_Index, "m_Index");
    transfer.Transfer(m_Weight, "m_Weight");
    transfer.Transfer(m_Links, "m_Links");
    transfer.Transfer(m_Values, "m_Values");
    transfer.Transfer(m_Next, "m_Next");
}
IMPLEMENT_OBJECT_SERIALIZE(BenchAsset)

namespace {

const char kMany[] = "/many.assets";
const char kLarge[] = "/large.assets";
const char kBundlePrefix[] = "/arrays";

struct Disc {
    testsupport::TempDir root;
    size_t manyBytes = 0;
    size_t largeBytes = 0;
    size_t bundleBytes = 0;

    Disc() {
        testsupport::StartObjectModel();
        manyBytes = Write(kMany, 4000, 8);
        largeBytes = Write(kLarge, 4, 256 * 1024);
        std::string bundle(4u << 20, '\x5a');
        testsupport::WriteFile(root.Path() + kBundlePrefix + "-Mesh.kres", bundle);
        bundleBytes = bundle.size();
        sdk_config config = *sdkctl_config();
        config.disc_root = root.Path().c_str();
        sdkctl_init(&config);
        DVDInit();
        new PathNamePersistentManager(0, 2);
    }
    size_t Write(const char* path, int objects, int values) {
        testsupport::SerializedFileWriter writer;
        for (int i = 0; i < objects; ++i) {
            BenchAsset a;
            a.SetName("asset " + std::to_string(i));
            a.m_Index = i;
            a.m_Links.assign(4, i);
            a.m_Values.assign(static_cast<size_t>(values), 0.5f * i);
            writer.AddObject(a, i + 1);
        }
        std::vector<UInt8> bytes = writer.Build();
        testsupport::WriteFile(root.Path() + path, std::string(bytes.begin(), bytes.end()));
        return bytes.size();
    }
};

Disc& GetDisc() {
    static Disc* s_Disc = new Disc();
    return *s_Disc;
}

void PlainRead(benchmark::State& state, const char* path, size_t bytes) {
    GetDisc();
    std::vector<char> buffer(bytes);
    for (auto _ : state) {
        File file;
        file.Open(path, 0);
        file.Read(0, buffer.data(), static_cast<int>(bytes));
        file.Close();
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// The disc drive's top rate, 8.4 MiB/s.
const double kDiscBytesPerSecond = 8.4 * 1024 * 1024;

// Each pass opens the file, reads and wakes every object, then drops the objects and closes it.
// Returns the mean seconds of a load.
double LoadCompletely(benchmark::State& state, const char* path, size_t bytes) {
    GetDisc();
    PersistentManager& pm = GetPersistentManager();
    double seconds = 0;
    for (auto _ : state) {
        const double start = ThreadNanoseconds();
        pm.LoadFileCompletely(path, nullptr, -1);
        seconds += (ThreadNanoseconds() - start) * 1e-9;
        state.PauseTiming();
        std::set<SInt32> loaded;
        pm.GetLoadedObjectIDsAtPath(path, &loaded);
        for (SInt32 id : loaded)
            delete_object(Object::IDToPointer(id));
        pm.UnloadStream(path);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    return state.iterations() ? seconds / double(state.iterations()) : 0;
}

// Mean seconds of a plain read of the file.
double PlainReadSeconds(const char* path, size_t bytes) {
    std::vector<char> buffer(bytes);
    return MeanThreadSeconds([&] {
        File file;
        file.Open(path, 0);
        file.Read(0, buffer.data(), static_cast<int>(bytes));
        file.Close();
        benchmark::DoNotOptimize(buffer.data());
    });
}

void BM_PlainReadManyObjects(benchmark::State& state) { PlainRead(state, kMany, GetDisc().manyBytes); }
void BM_LoadManyObjects(benchmark::State& state) {
    const double seconds = LoadCompletely(state, kMany, GetDisc().manyBytes);
    if (seconds > 0)
        ReportAtLeast(state, "x_disc_rate", double(GetDisc().manyBytes) / seconds / kDiscBytesPerSecond, 100);
}
void BM_PlainReadLargeArrays(benchmark::State& state) { PlainRead(state, kLarge, GetDisc().largeBytes); }
void BM_LoadLargeArrays(benchmark::State& state) {
    const double seconds = LoadCompletely(state, kLarge, GetDisc().largeBytes);
    if (seconds > 0)
        ReportAtLeast(state, "vs_plain_read", PlainReadSeconds(kLarge, GetDisc().largeBytes) / seconds, 0.67);
}

void BM_PlainReadBundle(benchmark::State& state) {
    PlainRead(state, "/arrays-Mesh.kres", GetDisc().bundleBytes);
}
void BM_LoadBundle(benchmark::State& state) {
    GetDisc();
    for (auto _ : state) {
        bundle::LoadBundles(kBundlePrefix, 1, 1u << bundle::kMesh, bundle::kAssetBundleReferrer, nullptr);
        state.PauseTiming();
        bundle::ReleaseBundles(1, bundle::kAssetBundleReferrer);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * GetDisc().bundleBytes));
}

// ---- Additive level loads into a shared level buffer ----

const int kLevelMeshes = 1000;
// Build indices 1 to 4; 1 and 2 share a level buffer, 3 and 4 have none.
const char* const kLevelNames[] = {"Start", "A", "B", "C", "D"};

// The level's file name, as the build settings give it.
std::string LevelPath(int index) { return GetBuildSettings()->GetLevelPathName(index); }

// A level file of kLevelMeshes meshes (a box's 24 corners, 36 indices, texture coordinates and
// normals, all in the level's mesh bundle); salt makes each level's bytes its own.
void WriteMeshLevel(const std::string& data, int index, float salt) {
    testsupport::BundleWriter bundleFile(bundle::MakeBundleId(UInt32(index), bundle::kLevelReferrer, bundle::kMesh),
                                         bundle::kMesh);
    testsupport::SerializedFileWriter file;
    for (int m = 0; m < kLevelMeshes; ++m) {
        testsupport::MeshFixture mesh;
        mesh.name = "mesh " + std::to_string(m);
        for (int v = 0; v < 24; ++v) {
            mesh.vertices.push_back(Vector3f(float(v & 1), float((v >> 1) & 1), float(v >> 2) + salt));
            mesh.uv.push_back(Vector2f(float(v % 4) * 0.25f, salt));
            mesh.normals.push_back(Vector3f(0, 0, 1));
        }
        for (int i = 0; i < 36; ++i)
            mesh.indices.push_back(UInt32((i * 7 + m) % 24));
        mesh.OneListSubMesh();
        mesh.bundled = (1u << testsupport::MeshFixture::kIndices) | (1u << testsupport::MeshFixture::kVertices) |
                       (1u << testsupport::MeshFixture::kUV0) | (1u << testsupport::MeshFixture::kNormals);
        testsupport::AddMesh(file, m + 1, mesh, &bundleFile);
    }
    bundleFile.PadTo(32);
    const std::vector<UInt8> bytes = file.Build();
    testsupport::WriteFile(data + LevelPath(index), std::string(bytes.begin(), bytes.end()));
    testsupport::WriteFile(data + LevelPath(index) + "-Mesh.kres", bundleFile.String());
}

struct LevelDisc {
    LevelDisc() {
        GetDisc();
        BuildSettings* build = new BuildSettings();
        for (const char* name : kLevelNames)
            build->m_Levels.push_back(std::string("Scenes/") + name + ".scene");
        build->AwakeFromLoad(false);
        SetManagerPtrInContext(ManagerContext::kBuildSettings, build);
        const std::string data = GetDisc().root.Path() + kApplicationFolder + "/Data/";
        std::filesystem::create_directories(data);
        for (int index = 1; index <= 4; ++index)
            WriteMeshLevel(data, index, float(index));
        // The drive lists the disc when it starts: again, with the level files on it.
        sdkctl_dvd_reset();
        sdk_config config = *sdkctl_config();
        config.disc_root = GetDisc().root.Path().c_str();
        sdkctl_init(&config);
        DVDInit();
        File::SetCurrentDirectory(std::string(kApplicationFolder) + "/Data");
        bundle::GetAvailableBundles().assign(5, UInt16(1u << bundle::kMesh));
        const int shared[] = {1, 2};
        const unsigned short masks[] = {1u << bundle::kMesh, 1u << bundle::kMesh};
        bundle::DefineBundlesBuffer(shared, masks, 2);
    }
};

LevelDisc& GetLevelDisc() {
    static LevelDisc* s_Levels = new LevelDisc();
    return *s_Levels;
}

// The time the live objects take to copy what they borrow, within the timed loads.
double s_CopySeconds = 0;
void TimedCopy(const void* begin, UInt32 size) {
    const double start = ThreadNanoseconds();
    OwnDataBorrowedFrom(begin, size);
    s_CopySeconds += (ThreadNanoseconds() - start) * 1e-9;
}

std::set<SInt32> LiveMeshes() {
    std::vector<SInt32> ids;
    Object::FindAllDerivedObjects(Mesh::GetClassIDStatic(), &ids);
    return std::set<SInt32>(ids.begin(), ids.end());
}

void DeleteMeshesBut(const std::set<SInt32>& spared) {
    for (SInt32 id : LiveMeshes())
        if (spared.count(id) == 0)
            delete_object(Object::IDToPointer(id));
}

// Loads level `first` additively (untimed), then level `first` + 1 additively (timed), then
// drops both levels' meshes and bundles; the seconds of the timed load, and those of the copies
// within it into *copySeconds. *loaded is the number of meshes both levels brought.
double AdditiveLoad(int first, double* copySeconds, size_t* loaded) {
    const std::set<SInt32> before = LiveMeshes();
    gLoadLevel.LoadLevelAdditive(first, LevelPath(first));
    s_CopySeconds = 0;
    bundle::SetReuseCallback(&TimedCopy);
    const double start = ThreadNanoseconds();
    gLoadLevel.LoadLevelAdditive(first + 1, LevelPath(first + 1));
    const double seconds = (ThreadNanoseconds() - start) * 1e-9;
    bundle::SetReuseCallback(&OwnDataBorrowedFrom);
    *copySeconds += s_CopySeconds;
    *loaded = LiveMeshes().size() - before.size();
    DeleteMeshesBut(before);
    bundle::ReleaseBundles(first, bundle::kLevelReferrer);
    bundle::ReleaseBundles(first + 1, bundle::kLevelReferrer);
    return seconds;
}

// Each pass makes both loads, the one into a shared buffer and the one into blocks of their
// own, so that a busy machine weighs on both alike; the time reported is the shared one's.
void BM_AdditiveLoadSharedBuffer(benchmark::State& state) {
    GetLevelDisc();
    double shared = 0, own = 0, copies = 0, unused = 0;
    size_t sharedMeshes = 0, ownMeshes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        own += AdditiveLoad(3, &unused, &ownMeshes);
        state.ResumeTiming();
        shared += AdditiveLoad(1, &copies, &sharedMeshes);
    }
    if (sharedMeshes != 2 * kLevelMeshes || ownMeshes != 2 * kLevelMeshes) {
        state.SkipWithError("the levels' meshes did not load");
        return;
    }
    const double n = double(state.iterations());
    state.counters["shared_ms"] = shared * 1e3 / n;
    state.counters["own_ms"] = own * 1e3 / n;
    state.counters["copy_ms"] = copies * 1e3 / n;
    if (own > 0)
        ReportAtMost(state, "shared_over_own", shared / own, 1.5);
}

BENCHMARK(BM_PlainReadManyObjects)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadManyObjects)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainReadLargeArrays)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadLargeArrays)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainReadBundle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadBundle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdditiveLoadSharedBuffer)->Unit(benchmark::kMillisecond);

} // namespace
