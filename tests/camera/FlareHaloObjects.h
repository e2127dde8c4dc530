#pragma once
// Game objects for the flare and halo tests: each with its transform at a position and on a
// layer, destroyed with the list; components added reset.
#include "core/GameObject.h"
#include "core/Transform.h"

#include <vector>

namespace effecttest {

class Objects {
public:
    ~Objects() {
        for (Kelvo::GameObject* go : m_Objects)
            DestroyObject(go);
    }
    Kelvo::GameObject& Make(const Vector3f& position, int layer = 0) {
        Kelvo::GameObject* go = new Kelvo::GameObject();
        Transform* t = new Transform();
        t->Reset();
        go->AddComponent(*t);
        t->SetPosition(position);
        go->SetLayer(layer);
        m_Objects.push_back(go);
        return *go;
    }
    template <class T> static T& Add(Kelvo::GameObject& go) {
        T* component = new T();
        component->Reset();
        go.AddComponent(*component);
        return *component;
    }
    // Destroys them now (before the managers they registered with go).
    void Clear() {
        for (Kelvo::GameObject* go : m_Objects)
            DestroyObject(go);
        m_Objects.clear();
    }

private:
    std::vector<Kelvo::GameObject*> m_Objects;
};

} // namespace effecttest
