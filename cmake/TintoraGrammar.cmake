# The shader-language scanner and parser, generated into the build tree by flex and bison.
# Sets KELVO_TINTORA_GENERATED_SOURCES and KELVO_TINTORA_GENERATED_DIR (the folder of the
# grammar header "TintoraGrammar.hpp").
find_package(FLEX 2.6 REQUIRED)
find_package(BISON 3.0 REQUIRED)
# Each including folder generates its own copy (the fuzz build compiles the engine and the fuzz
# targets' own shader sources side by side), so no two rules make one file.
set(KELVO_TINTORA_GENERATED_DIR ${CMAKE_CURRENT_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${KELVO_TINTORA_GENERATED_DIR})
BISON_TARGET(TintoraParser ${CMAKE_SOURCE_DIR}/src/shaders/TintoraParser.y
             ${KELVO_TINTORA_GENERATED_DIR}/TintoraGrammar.cpp
             DEFINES_FILE ${KELVO_TINTORA_GENERATED_DIR}/TintoraGrammar.hpp
             COMPILE_FLAGS "-Wall")
FLEX_TARGET(TintoraLexer ${CMAKE_SOURCE_DIR}/src/shaders/TintoraLexer.l
            ${KELVO_TINTORA_GENERATED_DIR}/TintoraLexer.cpp)
ADD_FLEX_BISON_DEPENDENCY(TintoraLexer TintoraParser)
set(KELVO_TINTORA_GENERATED_SOURCES ${BISON_TintoraParser_OUTPUTS} ${FLEX_TintoraLexer_OUTPUTS})
list(FILTER KELVO_TINTORA_GENERATED_SOURCES INCLUDE REGEX "\\.cpp$")
# The generated machinery is not written to this project's warning set; the including folder
# sets these options on the generated sources of its target.
set(KELVO_TINTORA_GENERATED_OPTIONS -Wno-unused-function -Wno-sign-compare -Wno-unused-parameter)
