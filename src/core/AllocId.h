#pragma once
// Allocation labels: each tags an allocation with the console heap it lives in.

namespace AllocId {

struct Memory1Heap {};
struct Memory2Heap {};
template <class Heap> struct SelectHeap {
    typedef Heap HeapType;
};

// Labels of the platform's own allocations, routed by the console heaps.
struct NewDelete { typedef SelectHeap<Memory2Heap> Heap; };
struct Malloc { typedef SelectHeap<Memory2Heap> Heap; };
struct GC_Mem { typedef SelectHeap<Memory2Heap> Heap; };
struct Glib { typedef SelectHeap<Memory1Heap> Heap; };
struct GlibImage { typedef SelectHeap<Memory2Heap> Heap; };
struct GlibHandles { typedef SelectHeap<Memory2Heap> Heap; };
struct MonoCode { typedef SelectHeap<Memory1Heap> Heap; };

} // namespace AllocId

// ---- Engine labels ----
namespace AllocId {
struct Geometry { typedef SelectHeap<Memory2Heap> Heap; };
struct GeometryTemp { typedef SelectHeap<Memory1Heap> Heap; };
struct Animation { typedef SelectHeap<Memory2Heap> Heap; };
struct EngineComponentsSmall { typedef SelectHeap<Memory2Heap> Heap; };
struct SerializationTypeTrees { typedef SelectHeap<Memory2Heap> Heap; };
struct SerializationTemp { typedef SelectHeap<Memory1Heap> Heap; };
struct Particles { typedef SelectHeap<Memory2Heap> Heap; };
struct TextAsset { typedef SelectHeap<Memory2Heap> Heap; };
struct IOTemp { typedef SelectHeap<Memory1Heap> Heap; };
} // namespace AllocId
