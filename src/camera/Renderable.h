#pragma once
// The three ways a component takes part in a camera's rendering: drawn at render-queue
// positions, called around a camera's frame, and run as one of its image filters.
#include <string>

class Shader;
class RenderTexture;

class Renderable {
public:
    // Called for each queue the object was registered at.
    virtual void RenderRenderable(int queue, Shader* replacement, const std::string& tag) = 0;
    // Called before the camera culls.
    virtual void PreCull() {}

protected:
    ~Renderable() {}
};

class CameraRenderable {
public:
    virtual void PreRender(Shader* replacement, const std::string& tag) = 0;
    virtual void PostRender(Shader* replacement, const std::string& tag) = 0;

protected:
    ~CameraRenderable() {}
};

class ImageFilter {
public:
    virtual void RenderImageFilter(RenderTexture* source, RenderTexture* destination) = 0;
    // The camera runs its filters in the order of this index.
    virtual int GetImageFilterSortIndex() = 0;

protected:
    ~ImageFilter() {}
};
