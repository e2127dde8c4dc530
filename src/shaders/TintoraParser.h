#pragma once
// The shader-language parser's driver: a text becomes a linked shader or null. One parse runs at
// a time; a call made while another runs is refused.
#include <string>

namespace Tintora {

class IntShader;

// The parsed and linked shader (the caller owns it), or null when the text has errors or no
// subshader can run on this device; the errors are in the parse-error list.
IntShader* ParseShader(const char* text);

// The name of the shader being parsed (or parsed last), used in messages.
extern std::string g_LastParsedShaderName;

// Depth of the parser's state stack (the base state while a parse runs); a parse leaves it as
// it found it.
int GetParserStateStackDepth();

} // namespace Tintora

// Whether the sub-program about to be read is for another renderer: on this device (type 2) a
// name containing "d3d9" or "opengl" is skipped; an unnamed one (null) never is.
void ComputeIgnoreCurrentSubProgram(const char* name);
