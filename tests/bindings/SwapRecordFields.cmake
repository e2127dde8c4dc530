# Writes a copy of the engine's generated C# (FROM) to TO with the first two fields of
# KelvoEngine.Vector3 swapped: the assembly built from it has a record laid out unlike its mirror.
file(READ ${FROM} text)
set(block "    partial struct Vector3\n    {\n        public float x;\n        public float y;\n")
set(swapped "    partial struct Vector3\n    {\n        public float y;\n        public float x;\n")
string(FIND "${text}" "${block}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${FROM} has no Vector3 record laid out as x, y, z")
endif()
string(REPLACE "${block}" "${swapped}" text "${text}")
file(WRITE ${TO} "${text}")
