// Cooking: hulls from btConvexHullComputer, and the cooked form both mesh kinds share:
//   tag (u32), vertex count (u32), triangle count (u32), vertices (3 floats each),
//   triangles (3 u32 each), all through the stream in its own order.
#include "PxInternal.h"

#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <BulletCollision/CollisionShapes/btScaledBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleInfoMap.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <LinearMath/btConvexHullComputer.h>

#include <algorithm>
#include <cstring>

namespace px {
namespace detail {

extern bool gFailNextCooking; // PxSdk.cpp

namespace {

constexpr u32 kConvexTag = 0x4B435831;   // "KCX1"
constexpr u32 kTriangleTag = 0x4B544D31; // "KTM1"
// Bounds a stream may claim, so a damaged one cannot ask for unbounded memory.
constexpr u32 kMaxVertices = 1u << 20;
constexpr u32 kMaxTriangles = 1u << 21;

struct Source {
    std::vector<Vec3> vertices;
    std::vector<u32> triangles;
};

// The description's points and triangles; false when they are not usable.
template <class Desc> bool Gather(const Desc& desc, bool sixteenBit, bool needTriangles, Source& out,
                                  UserOutputStream* err) {
    if (!desc.points || desc.numVertices == 0 || desc.numVertices > kMaxVertices ||
        desc.pointStrideBytes < 3 * sizeof(float) || (needTriangles && (!desc.triangles || desc.numTriangles == 0)) ||
        desc.numTriangles > kMaxTriangles) {
        PX_REPORT(err, kErrorInvalidParameter, "cooking: the description is incomplete");
        return false;
    }
    const char* points = static_cast<const char*>(desc.points);
    for (u32 i = 0; i < desc.numVertices; ++i) {
        float p[3];
        std::memcpy(p, points + static_cast<size_t>(i) * desc.pointStrideBytes, sizeof(p));
        const Vec3 v(p[0], p[1], p[2]);
        if (!Finite(v)) {
            PX_REPORT(err, kErrorInvalidParameter, "cooking: a point is not finite");
            return false;
        }
        out.vertices.push_back(v);
    }
    if (desc.triangles && desc.numTriangles) {
        const u32 indexSize = sixteenBit ? 2 : 4;
        if (desc.triangleStrideBytes < 3 * indexSize) {
            PX_REPORT(err, kErrorInvalidParameter, "cooking: the triangle stride is too small");
            return false;
        }
        const char* triangles = static_cast<const char*>(desc.triangles);
        for (u32 t = 0; t < desc.numTriangles; ++t)
            for (u32 k = 0; k < 3; ++k) {
                const char* at = triangles + static_cast<size_t>(t) * desc.triangleStrideBytes + k * indexSize;
                u32 index;
                if (sixteenBit) {
                    u16 small;
                    std::memcpy(&small, at, 2);
                    index = small;
                } else {
                    std::memcpy(&index, at, 4);
                }
                if (index >= desc.numVertices) {
                    PX_REPORT(err, kErrorInvalidParameter, "cooking: a triangle index is out of range");
                    return false;
                }
                out.triangles.push_back(index);
            }
    }
    return true;
}

void Flip(std::vector<u32>& triangles) {
    for (size_t t = 0; t + 2 < triangles.size(); t += 3)
        std::swap(triangles[t + 1], triangles[t + 2]);
}

void Write(Stream& stream, u32 tag, const Source& source) {
    stream.storeDword(tag);
    stream.storeDword(static_cast<u32>(source.vertices.size()));
    stream.storeDword(static_cast<u32>(source.triangles.size() / 3));
    for (const Vec3& v : source.vertices)
        stream.storeFloat(v.x).storeFloat(v.y).storeFloat(v.z);
    for (u32 index : source.triangles)
        stream.storeDword(index);
}

bool Read(const Stream& stream, u32 tag, Source& out, UserOutputStream* err) {
    if (stream.readDword() != tag) {
        PX_REPORT(err, kErrorInvalidParameter, "createMesh: the stream holds no cooked mesh of this kind");
        return false;
    }
    const u32 vertices = stream.readDword();
    const u32 triangles = stream.readDword();
    if (vertices == 0 || vertices > kMaxVertices || triangles == 0 || triangles > kMaxTriangles) {
        PX_REPORT(err, kErrorInvalidParameter, "createMesh: the cooked counts are out of range");
        return false;
    }
    out.vertices.resize(vertices);
    for (Vec3& v : out.vertices) {
        v.x = stream.readFloat();
        v.y = stream.readFloat();
        v.z = stream.readFloat();
        if (!Finite(v)) {
            PX_REPORT(err, kErrorInvalidParameter, "createMesh: a cooked point is not finite");
            return false;
        }
    }
    out.triangles.resize(static_cast<size_t>(triangles) * 3);
    for (u32& index : out.triangles) {
        index = stream.readDword();
        if (index >= vertices) {
            PX_REPORT(err, kErrorInvalidParameter, "createMesh: a cooked index is out of range");
            return false;
        }
    }
    return true;
}

// The hull of the points as triangles wound outwards.
bool ComputeHull(Source& source, UserOutputStream* err) {
    btConvexHullComputer hull;
    hull.compute(&source.vertices[0].x, static_cast<int>(sizeof(Vec3)), static_cast<int>(source.vertices.size()), 0.0f, 0.0f);
    if (hull.vertices.size() < 4 || hull.faces.size() < 4) {
        PX_REPORT(err, kErrorInvalidParameter, "cookConvexMesh: the points span no volume");
        return false;
    }
    Source result;
    btVector3 centre(0, 0, 0);
    for (int i = 0; i < hull.vertices.size(); ++i) {
        result.vertices.push_back(FromBt(hull.vertices[i]));
        centre += hull.vertices[i];
    }
    centre /= static_cast<float>(hull.vertices.size());
    for (int f = 0; f < hull.faces.size(); ++f) {
        const btConvexHullComputer::Edge* first = &hull.edges[hull.faces[f]];
        const int a = first->getSourceVertex();
        const btConvexHullComputer::Edge* edge = first->getNextEdgeOfFace();
        int b = edge->getSourceVertex();
        edge = edge->getNextEdgeOfFace();
        while (edge != first) {
            const int c = edge->getSourceVertex();
            // Fans over each face; the winding is made to face away from the centre.
            const btVector3 n = (hull.vertices[b] - hull.vertices[a]).cross(hull.vertices[c] - hull.vertices[a]);
            if (n.dot(hull.vertices[a] - centre) >= 0.0f)
                result.triangles.insert(result.triangles.end(), {u32(a), u32(b), u32(c)});
            else
                result.triangles.insert(result.triangles.end(), {u32(a), u32(c), u32(b)});
            b = c;
            edge = edge->getNextEdgeOfFace();
        }
    }
    source = std::move(result);
    return true;
}

class CookingImpl final : public Cooking {
public:
    bool initCooking(UserAllocator*, UserOutputStream* outputStream) override {
        InstallKitHooks();
        if (gFailNextCooking) {
            gFailNextCooking = false;
            PX_REPORT(outputStream, kErrorInternal, "initCooking: cooking could not start");
            return false;
        }
        out = outputStream;
        initialised = true;
        return true;
    }
    void closeCooking() override { initialised = false; }
    bool cookConvexMesh(const ConvexMeshDesc& desc, Stream& stream) override {
        if (!Ready())
            return false;
        Source source;
        const bool compute = (desc.flags & kConvexComputeConvex) != 0;
        if (!Gather(desc, (desc.flags & kConvex16BitIndices) != 0, !compute, source, out))
            return false;
        if (compute && !ComputeHull(source, out))
            return false;
        if (desc.flags & kConvexFlipNormals)
            Flip(source.triangles);
        Write(stream, kConvexTag, source);
        return true;
    }
    bool cookTriangleMesh(const TriangleMeshDesc& desc, Stream& stream) override {
        if (!Ready())
            return false;
        Source source;
        if (!Gather(desc, (desc.flags & kMesh16BitIndices) != 0, true, source, out))
            return false;
        if (desc.flags & kMeshFlipNormals)
            Flip(source.triangles);
        Write(stream, kTriangleTag, source);
        return true;
    }

private:
    bool Ready() {
        if (!initialised)
            PX_REPORT(out, kErrorInvalidOperation, "cooking: initCooking was not called");
        return initialised;
    }
    UserOutputStream* out = nullptr;
    bool initialised = false;
};

// The planes of the stored triangles, facing out however the triangles are wound (the signed
// volume tells), and the hull's least depth across them. None when the triangles enclose no
// volume or a vertex stands out of a plane: they bound no convex solid then.
std::vector<HullPlane> FacePlanes(const std::vector<Vec3>& vertices, const std::vector<u32>& triangles,
                                  double& thickness) {
    std::vector<HullPlane> planes;
    thickness = 0.0;
    double volume = 0.0; // six times
    for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
        const Vec3d a(vertices[triangles[t]]), b(vertices[triangles[t + 1]]), c(vertices[triangles[t + 2]]);
        volume += a.Dot(b.Cross(c));
    }
    if (!(volume != 0.0))
        return planes;
    const double outwards = volume > 0.0 ? 1.0 : -1.0;
    double extent = 0.0;
    for (const Vec3& v : vertices)
        extent = std::max({extent, std::fabs(double(v.x)), std::fabs(double(v.y)), std::fabs(double(v.z))});
    for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
        const Vec3d a(vertices[triangles[t]]), b(vertices[triangles[t + 1]]), c(vertices[triangles[t + 2]]);
        const Vec3d n = (b - a).Cross(c - a) * outwards;
        const double length = n.Length();
        if (!(length > 0.0))
            continue; // a sliver bounds nothing
        HullPlane plane;
        plane.normal = n * (1.0 / length);
        plane.offset = (plane.normal.Dot(a) + plane.normal.Dot(b) + plane.normal.Dot(c)) / 3.0;
        planes.push_back(plane);
    }
    // The faces of a hull whose vertices were rounded to floats are flat to a few float steps.
    const double allowance = 64.0 * 1.2e-7 * extent;
    double least = 1e300;
    for (const HullPlane& plane : planes) {
        double deepest = 0.0;
        for (const Vec3& v : vertices) {
            const double above = plane.normal.Dot(Vec3d(v)) - plane.offset;
            if (above > allowance) {
                planes.clear();
                return planes;
            }
            deepest = std::max(deepest, -above);
        }
        least = std::min(least, deepest);
    }
    if (planes.size() < 4) {
        planes.clear();
        return planes;
    }
    thickness = least;
    return planes;
}

} // namespace

TriangleMeshImpl::TriangleMeshImpl(std::vector<Vec3> v, std::vector<u32> t)
    : vertices(std::move(v)), triangles(std::move(t)) {
    array = new btTriangleIndexVertexArray(static_cast<int>(triangles.size() / 3),
                                           reinterpret_cast<int*>(triangles.data()), 3 * sizeof(u32),
                                           static_cast<int>(vertices.size()), &vertices[0].x, sizeof(Vec3));
    shape = new btBvhTriangleMeshShape(array, true);
    edges = new btTriangleInfoMap();
    btGenerateInternalEdgeInfo(shape, edges);
}

TriangleMeshImpl::~TriangleMeshImpl() {
    delete shape;
    delete edges;
    delete array;
}

void AdjustMeshEdgeContact(btManifoldPoint& cp, const btCollisionObjectWrapper* wrapper0, int part0, int index0,
                           const btCollisionObjectWrapper* wrapper1, int part1, int index1) {
    // The kit's edge fix reads the mesh from the wrapper's object, which for ours is the
    // actor's compound: it is given a stand-in object holding the mesh shape the triangle came
    // from, and the point with the mesh on its B side.
    auto meshOf = [](const btCollisionObjectWrapper* w) -> const btCollisionShape* {
        if (!w || w->getCollisionShape()->getShapeType() != TRIANGLE_SHAPE_PROXYTYPE || !w->m_parent)
            return nullptr;
        const btCollisionShape* parent = w->m_parent->getCollisionShape();
        return parent->getShapeType() == SCALED_TRIANGLE_MESH_SHAPE_PROXYTYPE ? parent : nullptr;
    };
    const btCollisionShape* mesh1 = meshOf(wrapper1);
    const btCollisionShape* mesh0 = mesh1 ? nullptr : meshOf(wrapper0);
    if (!mesh1 && !mesh0)
        return;
    const bool swap = mesh0 != nullptr;
    const btCollisionObjectWrapper* meshSide = swap ? wrapper0 : wrapper1;
    const btCollisionObjectWrapper* otherSide = swap ? wrapper1 : wrapper0;
    // Level geometry only: a mesh on a dynamic body keeps the kit's points.
    if (!meshSide->getCollisionObject()->isStaticOrKinematicObject())
        return;
    btCollisionObject standIn;
    standIn.setCollisionShape(const_cast<btCollisionShape*>(swap ? mesh0 : mesh1));
    standIn.setWorldTransform(meshSide->getWorldTransform());
    const btCollisionObjectWrapper wrapper(meshSide->m_parent, meshSide->getCollisionShape(), &standIn,
                                           meshSide->getWorldTransform(), swap ? part0 : part1,
                                           swap ? index0 : index1);
    if (swap) {
        std::swap(cp.m_localPointA, cp.m_localPointB);
        std::swap(cp.m_positionWorldOnA, cp.m_positionWorldOnB);
        cp.m_normalWorldOnB = -cp.m_normalWorldOnB;
    }
    // The fix reads and writes the mesh's point in the triangle's frame (the mesh shape's, which
    // a compound child's pose sets apart from the object's).
    cp.m_localPointB = meshSide->getWorldTransform().invXform(cp.m_positionWorldOnB);
    const btVector3 before = cp.m_normalWorldOnB;
    btAdjustInternalEdgeContacts(cp, &wrapper, otherSide, swap ? part0 : part1, swap ? index0 : index1);
    // A point the edge fix leaves whose normal points into the triangle's back while the other
    // body stands in front of it (a box's edge met at a flat seam answers a normal down and
    // sideways) takes the triangle's face and the depth below its plane.
    const btTriangleShape* triangle = static_cast<const btTriangleShape*>(meshSide->getCollisionShape());
    const btTransform& frame = meshSide->getWorldTransform();
    const btVector3 v0 = frame * triangle->m_vertices1[0];
    btVector3 face = (frame * triangle->m_vertices1[1] - v0).cross(frame * triangle->m_vertices1[2] - v0);
    if (face.length2() > 1e-12f) {
        face.normalize();
        const btVector3 centre = otherSide->getCollisionObject()->getWorldTransform().getOrigin();
        if (cp.m_normalWorldOnB == before && cp.m_normalWorldOnB.dot(face) < 0.0f && (centre - v0).dot(face) > 0.0f) {
            cp.m_normalWorldOnB = face;
            cp.m_distance1 = (cp.m_positionWorldOnA - v0).dot(face);
            cp.m_positionWorldOnB = cp.m_positionWorldOnA - face * cp.m_distance1;
        }
    }
    // A round body's point where the normal is turned: its surface's lowest point along the new
    // normal, below its centre (or the nearest point of a capsule's axis), so that the point
    // does not sit off to the side, where the body's spin would read as an approach.
    if (cp.m_normalWorldOnB != before) {
        const btCollisionShape* other = otherSide->getCollisionShape();
        const btTransform& at = otherSide->getWorldTransform();
        btVector3 centre = at.getOrigin();
        float radius = -1.0f;
        if (other->getShapeType() == SPHERE_SHAPE_PROXYTYPE) {
            radius = static_cast<const btSphereShape*>(other)->getRadius();
        } else if (other->getShapeType() == CAPSULE_SHAPE_PROXYTYPE) {
            const btCapsuleShape* capsule = static_cast<const btCapsuleShape*>(other);
            const int up = capsule->getUpAxis();
            btVector3 axis = at.getBasis().getColumn(up) * capsule->getHalfHeight();
            const float t = axis.length2() > 0.0f
                                ? btClamped((cp.m_positionWorldOnA - centre).dot(axis) / axis.length2(), -1.0f, 1.0f)
                                : 0.0f;
            centre += axis * t;
            radius = capsule->getRadius();
        }
        if (radius >= 0.0f) {
            const btVector3& n = cp.m_normalWorldOnB;
            // Against the triangle's own face, its plane; against an edge's limit, the point.
            const btVector3 onPlane = n.dot(face) > 0.9999f ? v0 : cp.m_positionWorldOnB;
            cp.m_positionWorldOnA = centre - n * radius;
            cp.m_distance1 = (cp.m_positionWorldOnA - onPlane).dot(n);
            cp.m_positionWorldOnB = cp.m_positionWorldOnA - n * cp.m_distance1;
            cp.m_localPointA = otherSide->getCollisionObject()->getWorldTransform().invXform(cp.m_positionWorldOnA);
        }
    }
    cp.m_localPointB = meshSide->getCollisionObject()->getWorldTransform().invXform(cp.m_positionWorldOnB);
    if (swap) {
        std::swap(cp.m_localPointA, cp.m_localPointB);
        std::swap(cp.m_positionWorldOnA, cp.m_positionWorldOnB);
        cp.m_normalWorldOnB = -cp.m_normalWorldOnB;
    }
}

ConvexMeshImpl* ReadConvexMesh(const Stream& stream, UserOutputStream* out) {
    Source source;
    if (!Read(stream, kConvexTag, source, out))
        return nullptr;
    ConvexMeshImpl* mesh = new ConvexMeshImpl();
    mesh->vertices = std::move(source.vertices);
    mesh->triangles = std::move(source.triangles);
    mesh->planes = FacePlanes(mesh->vertices, mesh->triangles, mesh->thickness);
    mesh->mass = PolyhedronMassProperties(mesh->vertices.data(), mesh->triangles.data(), mesh->getTriangleCount());
    return mesh;
}

TriangleMeshImpl* ReadTriangleMesh(const Stream& stream, UserOutputStream* out) {
    Source source;
    if (!Read(stream, kTriangleTag, source, out))
        return nullptr;
    return new TriangleMeshImpl(std::move(source.vertices), std::move(source.triangles));
}

} // namespace detail

Cooking* GetCooking(u32 version) {
    detail::InstallKitHooks();
    if (version != kSDKVersion)
        return nullptr;
    static detail::CookingImpl cooking;
    return &cooking;
}

} // namespace px
