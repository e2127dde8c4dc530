#pragma once
// What the mesh tests share: a component that records the mesh messages it hears, a fake
// one-frame renderer, and a snapshot of a mesh's stored state.
#include "core/GameObject.h"
#include "mesh/Mesh.h"
#include "support/TempDir.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

// The messages the mesh users heard, in order: "<tag>:<message name>".
extern std::vector<std::string> g_MeshJournal;

class MeshWatcher : public Kelvo::Component {
    REGISTER_DERIVED_CLASS(MeshWatcher, Kelvo::Component, 950)
public:
    static void InitializeClass();
    void Watch(Mesh& mesh) { mesh.AddObjectUser(m_Node); }
    void Heard(const char* message) {
        g_MeshJournal.push_back(tag + message);
        if (leaveOnMessage)
            m_Node.RemoveNode();
    }
    std::string tag = "user";
    bool leaveOnMessage = false;
    Mesh::ObjectUserNode m_Node{this};
};

class FakeIntermediateRenderer : public IntermediateMeshUser {
public:
    explicit FakeIntermediateRenderer(Mesh& mesh) : m_Mesh(&mesh) {
        mesh.AddIntermediateUser(m_Node);
    }
    void OnMeshDeleted() override {
        g_MeshJournal.push_back("intermediate:deleted");
        m_Mesh = nullptr;
    }
    void OnMeshBoundsChanged() override { g_MeshJournal.push_back("intermediate:bounds"); }
    Mesh* m_Mesh;
    Mesh::IntermediateUserNode m_Node{this};
};

// A host folder mounted as the disc while it lives.
class MountedDisc {
public:
    MountedDisc();
    ~MountedDisc();
    // Writes a file at a disc path below "/kelvo/Data/" and mounts the folder.
    void Put(const std::string& name, const std::vector<UInt8>& bytes);

private:
    testsupport::TempDir m_Root;
};

namespace testsupport {
class BundleWriter;
}
// Bundles registered by a test in blocks of their own, dropped with it.
class RegisteredBundles {
public:
    ~RegisteredBundles();
    // Pads the writer's file to 32 bytes and registers a 32-aligned copy under id.
    void* Register(testsupport::BundleWriter& writer, UInt32 id);

private:
    std::vector<UInt32> m_Ids;
};

// Every stored byte of the mesh's channels, submeshes, bounds and counts.
std::vector<UInt8> Snapshot(const Mesh& mesh);

// The channel elements decoded.
std::vector<Vector3f> Positions(const Mesh& mesh);
std::vector<std::pair<int, int>> UVs(const Mesh::UVContainer& uv);
std::vector<std::array<int, 3>> Normals(const Mesh& mesh);
std::vector<UInt32> Triangles(const Mesh& mesh);

// A w x h grid of quads in the z = 0 plane, two list triangles each.
std::vector<Vector3f> GridPositions(int w, int h);
std::vector<UInt32> GridIndices(int w, int h);
