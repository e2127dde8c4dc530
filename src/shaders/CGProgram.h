#pragma once
// A GPU program's source kept beside the shaders, loaded and kept as text: the player compiles
// nothing from it (shaders carry their programs in their own text).
#include "shaders/TextAsset.h"

#include <string>

class CGProgram : public TextAsset {
    REGISTER_DERIVED_CLASS(CGProgram, TextAsset, 109)
    DECLARE_OBJECT_SERIALIZE()
public:
    CGProgram();
    ~CGProgram() override;

    // The last component of the program's path; nothing in the player sets the path, so empty.
    std::string GetScriptClassName() const override;

private:
    std::string m_CGProgramPath;
};
