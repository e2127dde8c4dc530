#include "shaders/CGProgram.h"

#include "core/PathNameUtility.h"
#include "serialize/TransferVisitors.h"

IMPLEMENT_CLASS(CGProgram)

CGProgram::CGProgram() {}
CGProgram::~CGProgram() {}

// Stored exactly as a text asset, under its own class name.
template <class TransferFunction> void CGProgram::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
}
IMPLEMENT_OBJECT_SERIALIZE(CGProgram)

std::string CGProgram::GetScriptClassName() const {
    return GetLastPathNameComponent(m_CGProgramPath);
}
