// Loading serialized files through the persistent manager, side by side with a plain read of
// the same bytes from the disc folder: the ratio of the two rates is the reader's overhead.
// One file holds many small objects, one a few objects with large arrays; bundle files are
// read whole, as the bundle layer does. Goals: many small objects load at 100 times the disc's
// top rate or more ("x_disc_rate"); large arrays at two thirds of a plain read's rate or more
// ("vs_plain_read", the plain read of the same file timed in the same run). Both ratios are of
// the thread's processor time, so a busy machine does not tilt them.
#include "core/NamedObject.h"
#include "core/PPtr.h"
#include "platform/wii/File.h"
#include "serialize/PersistentManager.h"
#include "serialize/ResourceBundle.h"
#include "serialize/TransferVisitors.h"
#include "support/EngineStartup.h"
#include "support/SerializedFileWriter.h"
#include "support/TempDir.h"

#include "Goal.h"
#include "ThreadTime.h"

#include <sdk/dvd.h>
#include <sdk/sdkctl.h>

#include <benchmark/benchmark.h>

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

BENCHMARK(BM_PlainReadManyObjects)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadManyObjects)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainReadLargeArrays)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadLargeArrays)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainReadBundle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadBundle)->Unit(benchmark::kMillisecond);

} // namespace
