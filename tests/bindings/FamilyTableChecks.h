/*
 * Looks up a family's binding table by name and compares its layout with an expected list.
 * FindFamilyTable searches the registered tables, ClassesOf folds the flat list of row names into
 * runs of one class, and ExpectClasses compares those runs in order. The expected names are
 * written without the namespace, which the comparison adds. A test should check the lookup for
 * null before it dereferences the table.
 */
#pragma once
// A binding family's registered table read class by class: the classes in table order with their
// row counts, checked against the list a family must have.
#include "bindings/BindingRegistration.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace bindingstest {

// Managed class names without the namespace, each with its row count.
using ClassRows = std::vector<std::pair<std::string, int>>;

// Compares the family names as strings and gives the first match. A null result means that no
// table of that name is registered.
inline const BindingTable* FindFamilyTable(const char* family) {
    for (int i = 0; i < gBindingTableCount; ++i)
        if (std::string(gBindingTables[i]->family) == family)
            return gBindingTables[i];
    return nullptr;
}

// The table's classes in order with their row counts ("KelvoEngine."-qualified, as the rows
// name them).
inline ClassRows ClassesOf(const BindingTable& table) {
    ClassRows classes;
    for (int i = 0; i < table.count; ++i) {
        const std::string name = table.names[i];
        const std::string cls = name.substr(0, name.find("::"));
        // A new entry starts whenever the class differs from the previous row's. Rows A::x, A::y,
        // B::z give {A, 2}, {B, 1}, while A::x, B::z, A::y give three entries, so a class whose
        // rows are split up makes the comparison fail.
        if (classes.empty() || classes.back().first != cls)
            classes.push_back({cls, 0});
        ++classes.back().second;
    }
    return classes;
}

inline void ExpectClasses(const BindingTable& table, const ClassRows& expected) {
    const ClassRows classes = ClassesOf(table);
    // Both lists are indexed together below, so unequal lengths must end the check here. A fatal
    // assertion leaves this helper only, and the calling test goes on.
    ASSERT_EQ(classes.size(), expected.size()) << table.family;
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(classes[i].first, "KelvoEngine." + expected[i].first) << i;
        EXPECT_EQ(classes[i].second, expected[i].second) << expected[i].first;
    }
}

// The Graphics family complete: 491 rows in 36 classes.
inline const ClassRows& GraphicsFamilyClasses() {
    // The order matters as much as the counts, because the comparison goes entry by entry. When a
    // row is added to a class, its count here has to follow, and so does the total that the
    // family's test states.
    static const ClassRows s_Classes = {{"Light", 31},
                                        {"RenderSettings", 14},
                                        {"QualitySettings", 12},
                                        {"Camera", 56},
                                        {"Shader", 18},
                                        {"Texture", 14},
                                        {"Texture2D", 15},
                                        {"Cubemap", 5},
                                        {"MeshFilter", 4},
                                        {"Mesh", 32},
                                        {"SkinnedMeshRenderer", 10},
                                        {"Material", 25},
                                        {"LensFlare", 6},
                                        {"Renderer", 20},
                                        {"Projector", 16},
                                        {"Skybox", 2},
                                        {"TextMesh", 4},
                                        {"ParticleEmitter", 30},
                                        {"ParticleAnimator", 18},
                                        {"TrailRenderer", 8},
                                        {"ParticleRenderer", 24},
                                        {"LineRenderer", 6},
                                        {"MaterialPropertyBlock", 7},
                                        {"Graphics", 6},
                                        {"LightmapSettings", 2},
                                        {"GeometryUtility", 2},
                                        {"Screen", 11},
                                        {"RenderTexture", 27},
                                        {"MovieTexture", 8},
                                        {"GL", 24},
                                        {"GUIElement", 2},
                                        {"GUITexture", 6},
                                        {"GUIText", 16},
                                        {"Font", 5},
                                        {"GUILayer", 1},
                                        {"WiiMoviePlayer", 4}};
    return s_Classes;
}

} // namespace bindingstest
