%{
// The shader-language grammar and its driver ParseShader. The actions build the parsed shader
// on a stack of states: the bottom is the base state, a category pushes a copy of the top, a
// subshader a SubShader copied from the top, a pass a Pass copied from the top, and the state
// commands of a block change the top. So a command in a category reaches every subshader and
// pass inside it, and the base state supplies whatever a text does not say.
#include "shaders/TintoraParser.h"

#include "core/Logging.h"
#include "core/StringHelpers.h"
#include "gfx/GfxDevice.h"
#include "shaders/IntShader.h"
#include "shaders/ParseErrors.h"
#include "shaders/Pass.h"
#include "shaders/Program.h"
#include "shaders/PropertyInfoSheet.h"
#include "shaders/ShaderState.h"
#include "shaders/SpecialPasses.h"
#include "shaders/SubShader.h"
#include "shaders/TexEnv.h"
#include "shaders/Tintora.h"
#include "shaders/TintoraConstruction.h"
#include "shaders/TintoraLexer.h"

#include <string>
#include <vector>

using namespace Tintora;

namespace {

// The shader being built, the stack of states the blocks work on, the renderer the parse is
// for, whether the sub-program being read is for another renderer, and whether a parse runs.
IntShader* thisShader = nullptr;
std::vector<ShaderState*> stateStack;
int s_CurrentRendererType = 2;
bool s_IgnoreCurrentSubProgram = false;
bool s_Parsing = false;

ShaderState* Top() { return stateStack.back(); }
void Push(ShaderState* state) { stateStack.push_back(state); }
ShaderState* Pop() {
    ShaderState* state = stateStack.back();
    stateStack.pop_back();
    return state;
}

} // namespace

namespace Tintora {
std::string g_LastParsedShaderName;
}
%}

%code requires {
#include <map>
#include <string>
#include <vector>
class Matrix4x4f;
namespace Tintora {
class ShaderState;
class SubShader;
class Pass;
class ChannelAssigns;
class Program;
class SubProgram;
class FloatVal;
struct TagNameLess;
struct TextureBinding;
struct TexEnvProperty;
struct PropertyDeclarations;
struct VectorValue;
}
}

%define api.token.prefix {TK_}
%define parse.error simple
%expect 2

%union {
    int i;
    float f;
    bool b;
    char* s;
    Tintora::ShaderState* state;
    Tintora::SubShader* subShader;
    Tintora::Pass* pass;
    std::vector<Tintora::Pass*>* passes;
    Tintora::PropertyDeclarations* properties;
    Tintora::TexEnvProperty* texEnv;
    Matrix4x4f* matrix;
    Tintora::ChannelAssigns* channels;
    std::map<std::string, std::string, Tintora::TagNameLess>* tags;
    std::vector<Tintora::TextureBinding*>* stages;
    Tintora::TextureBinding* stage;
    Tintora::Program* program;
    Tintora::SubProgram* subProgram;
    std::vector<std::string>* strings;
    Tintora::FloatVal* value;
    Tintora::VectorValue* vector;
}

/* Values left on the stack when a parse stops are freed here, each once. */
%destructor { delete[] $$; } <s>
%destructor { delete $$; } <state> <subShader> <properties> <texEnv> <matrix> <channels> <tags>
%destructor { delete $$; } <stage> <program> <subProgram> <strings> <value> <vector>
%destructor { if ($$) $$->Release(); } <pass>
%destructor { ReleasePasses($$); } <passes>
%destructor { DeleteStages($$); } <stages>

%token SHADER PROPERTIES CATEGORY SUBSHADER PASS GRABPASS OFFSCREENPASS SCRIPTPASS USEPASS
%token FALLBACK PROGRAM SUBPROGRAM NAME TAGS LOD TEXCOUNT
%token FLOAT RANGE VECTOR STATIC COLOR ON OFF
%token CULL ZWRITE ZTEST ALPHATEST ALPHATOMASK COLORMASK BLEND BLENDCOLOR LIGHTING
%token SEPARATESPECULAR SHADEMODEL FLAT SMOOTH OFFSET FOG COLORMATERIAL MATERIAL
%token AMBIENT DIFFUSE SPECULAR EMISSION SHININESS MATRIX
%token BIND BINDCHANNELS LOCAL KEYWORDS
%token TEXTURESIZE TEXTURESCALE BORDERSCALE TEXTURENAME SCRIPTNAME CLEARCOLOR CLEARDEPTH
%token SETTEXTURE CONSTANTCOLOR COMBINE TEXGEN LIGHTMAPMODE ONE QUAD DOUBLE LERP DOT3 DOT3RGBA
%token MODE DENSITY SCALE TRANSLATE
%token <s> STRING IDENTIFIER BRACKETNAME
%token <f> NUMBER
%token <i> COMPAREFUNC CULLMODE BLENDFACTOR COLORMASKBITS VERTEXCHANNEL TEXGENMODE FOGMODE
%token <i> DEPTHWRITEMODE COMBINESOURCE TEXDIM COLORMATERIALMODE

%type <subShader> subshader
%type <pass> pass
%type <passes> pass_list
%type <properties> property_list
%type <texEnv> texture_options
%type <matrix> matrix_ops
%type <channels> bind_list
%type <tags> tag_list
%type <state> fog_list material_list
%type <stages> stage_list
%type <stage> stage stage_settings
%type <i> combiner source binop modifier
%type <program> program_block subprogram_list
%type <subProgram> program_body subprogram
%type <strings> keyword_strings
%type <value> value
%type <vector> vector
%type <b> switch static_opt

%start input

%%

input:
    shader
  | program_block                   { delete $1; }
  ;

shader:
    SHADER STRING                   {
                                        g_LastParsedShaderName = $2;
                                        thisShader->SetName($2);
                                        // The token stays on the stack until the rule ends.
                                        delete[] $2;
                                        $2 = nullptr;
                                    }
    '{' properties shader_items '}'
  ;

shader_items:
    %empty
  | shader_items category
  | shader_items subshader          { thisShader->AddSubShader($2); }
  | shader_items fallback
  ;

fallback:
    FALLBACK STRING                 { thisShader->SetFallbackName($2); delete[] $2; }
  | FALLBACK STRING ',' NUMBER      { thisShader->SetFallbackName($2); delete[] $2; }
  | FALLBACK OFF                    { thisShader->SetFallbackOff(true); }
  ;

category:
    CATEGORY '{'                    { Push(new ShaderState(*Top())); }
    state_list shader_items '}'     { delete Pop(); }
  ;

subshader:
    SUBSHADER '{'                   { Push(new SubShader(*Top())); }
    state_list pass_list '}'        {
                                        SubShader* subShader = static_cast<SubShader*>(Pop());
                                        subShader->GetPasses() = *$5;
                                        delete $5;
                                        $$ = subShader;
                                    }
  ;

pass_list:
    pass                            { $$ = new std::vector<Pass*>(1, $1); }
  | pass_list pass                  { $1->push_back($2); $$ = $1; }
  ;

pass:
    PASS '{'                        { Push(new Pass(*Top())); }
    state_list stage_list '}'       { $$ = FinishPass(static_cast<Pass*>(Pop()), $5); }
  | OFFSCREENPASS '{'               { Push(new OffScreenPass(*Top())); }
    offscreen_options state_list stage_list '}'
                                    { $$ = FinishPass(static_cast<Pass*>(Pop()), $6); }
  | SCRIPTPASS '{'                  { Push(new ScriptPass(*Top())); }
    script_options                  {
                                        if (static_cast<ScriptPass*>(Top())->m_ScriptName.empty())
                                            ReportSyntaxError("No ScriptName given in ScriptPass");
                                    }
    state_list stage_list '}'       { $$ = FinishPass(static_cast<Pass*>(Pop()), $7); }
  | GRABPASS '{'                    { Push(new GrabPass(*Top())); }
    grab_options '}'                { $$ = static_cast<Pass*>(Pop()); }
  | USEPASS STRING                  { $$ = new UsePass($2); delete[] $2; }
  ;

grab_options:
    %empty
  | grab_options grab_option
  ;

grab_option:
    TEXTURESIZE NUMBER              { static_cast<R2TPass*>(Top())->m_TextureSize = TruncateToInt($2); }
  | TEXTURESCALE NUMBER             { static_cast<R2TPass*>(Top())->SetTextureScale($2); }
  | BORDERSCALE value               { static_cast<R2TPass*>(Top())->m_BorderScale = *$2; delete $2; }
  | TAGS '{' tag_list '}'           { Top()->AddTags(*$3); delete $3; }
  | NAME STRING                     { Top()->SetName($2); delete[] $2; }
  | TEXTURENAME STRING              {
                                        static_cast<R2TPass*>(Top())->m_TextureName = Property($2);
                                        delete[] $2;
                                    }
  ;

script_options:
    %empty
  | script_options SCRIPTNAME STRING
                                    { static_cast<ScriptPass*>(Top())->m_ScriptName = $3; delete[] $3; }
  ;

offscreen_options:
    %empty
  | offscreen_options grab_option
  | offscreen_options CLEARCOLOR vector
                                    {
                                        static_cast<OffScreenPass*>(Top())->SetClearColor($3->value);
                                        delete $3;
                                    }
  | offscreen_options CLEARDEPTH    { static_cast<OffScreenPass*>(Top())->SetClearDepth(true); }
  ;

properties:
    %empty
  | PROPERTIES '{' property_list '}'
                                    {
                                        thisShader->MergeProperties($3->declared, $3->staticDeclared);
                                        delete $3;
                                    }
  ;

property_list:
    %empty                          { $$ = new PropertyDeclarations; }
  | property_list IDENTIFIER '(' STRING ',' static_opt COLOR ')' '=' vector
                                    { DeclareColor(*$1, $6, $2, $4, *$10); $$ = $1; FreeDeclaration($2, $4, $10); }
  | property_list IDENTIFIER '(' STRING ',' static_opt FLOAT ')' '=' vector
                                    { DeclareVector(*$1, $6, $2, $4, *$10); $$ = $1; FreeDeclaration($2, $4, $10); }
  | property_list IDENTIFIER '(' STRING ',' static_opt VECTOR ')' '=' vector
                                    { DeclareVector(*$1, $6, $2, $4, *$10); $$ = $1; FreeDeclaration($2, $4, $10); }
  | property_list IDENTIFIER '(' STRING ',' static_opt FLOAT ')' '=' NUMBER
                                    { DeclareFloat(*$1, $6, $2, $4, $10); $$ = $1; FreeDeclaration($2, $4, nullptr); }
  | property_list IDENTIFIER '(' STRING ',' static_opt RANGE '(' NUMBER ',' NUMBER ')' ')' '=' NUMBER
                                    { DeclareRange(*$1, $6, $2, $4, $15, $9, $11); $$ = $1; FreeDeclaration($2, $4, nullptr); }
  | property_list IDENTIFIER '(' STRING ',' static_opt TEXDIM ')' '=' STRING
                                    {
                                        DeclareTexture(*$1, $6, $2, $4, $7, $10, new TexEnvProperty);
                                        $$ = $1;
                                        FreeDeclaration($2, $4, nullptr);
                                        delete[] $10;
                                    }
  | property_list IDENTIFIER '(' STRING ',' static_opt TEXDIM ')' '=' STRING '{' texture_options '}'
                                    {
                                        DeclareTexture(*$1, $6, $2, $4, $7, $10, $12);
                                        $$ = $1;
                                        FreeDeclaration($2, $4, nullptr);
                                        delete[] $10;
                                    }
  ;

static_opt:
    %empty                          { $$ = false; }
  | STATIC                          { $$ = true; }
  ;

texture_options:
    %empty                          { $$ = new TexEnvProperty; }
  | texture_options TEXDIM          { $1->textureDimension = TextureDimension($2); $$ = $1; }
  | texture_options TEXGEN TEXGENMODE
                                    { $1->texGen = TexGenMode($3); $$ = $1; }
  | texture_options MATRIX '{' matrix_ops '}'
                                    { $1->SetMatrix(*$4); delete $4; $$ = $1; }
  | texture_options MATRIX BRACKETNAME
                                    {
                                        $1->matrixName = Property($3);
                                        $1->explicitMatrix = true;
                                        delete[] $3;
                                        $$ = $1;
                                    }
  | texture_options LIGHTMAPMODE    { $1->lightmap = true; $$ = $1; }
  ;

matrix_ops:
    %empty                          { $$ = NewIdentityMatrix(); }
  | matrix_ops SCALE '(' NUMBER ',' NUMBER ',' NUMBER ')'
                                    { SetMatrixScale(*$1, $4, $6, $8); $$ = $1; }
  | matrix_ops TRANSLATE '(' NUMBER ',' NUMBER ',' NUMBER ')'
                                    { SetMatrixTranslation(*$1, $4, $6, $8); $$ = $1; }
  ;

bind_list:
    BIND STRING ',' VERTEXCHANNEL   {
                                        $$ = new ChannelAssigns;
                                        $$->Bind(GetShaderChannelFromName($2), VertexComponent($4));
                                        delete[] $2;
                                    }
  | bind_list BIND STRING ',' VERTEXCHANNEL
                                    {
                                        $1->Bind(GetShaderChannelFromName($3), VertexComponent($5));
                                        delete[] $3;
                                        $$ = $1;
                                    }
  ;

tag_list:
    %empty                          { $$ = new TagMap; }
  | tag_list IDENTIFIER '=' IDENTIFIER
                                    { (*$1)[$2] = $4; delete[] $2; delete[] $4; $$ = $1; }
  | tag_list STRING '=' STRING      { (*$1)[$2] = $4; delete[] $2; delete[] $4; $$ = $1; }
  ;

state_list:
    %empty
  | state_list state_command
  ;

state_command:
    TEXCOUNT NUMBER
  | LOD NUMBER
  | NAME STRING                     { Top()->SetName($2); delete[] $2; }
  | TAGS '{' tag_list '}'           { Top()->AddTags(*$3); delete $3; }
  | BINDCHANNELS '{' bind_list '}'  { Top()->AddChannels(*$3); delete $3; }
  | MATERIAL '{' material_list '}'  { CopyMaterialVals(*Top(), *$3); delete $3; }
  | FOG '{' fog_list '}'            { CopyFogVals(*Top(), *$3); delete $3; }
  | COLOR vector                    { Top()->m_Color = $2->value; delete $2; }
  | BLENDCOLOR vector               { Top()->m_BlendColor = $2->value; delete $2; }
  | LIGHTING switch                 { Top()->m_Lighting = $2; }
  | ALPHATOMASK switch              { Top()->m_AlphaToMask = $2; }
  | ZTEST COMPAREFUNC               { Top()->m_ZTest = CompareFunction($2); }
  | ZWRITE DEPTHWRITEMODE           { Top()->m_ZWrite = DepthWriteMode($2); }
  | COLORMATERIAL COLORMATERIALMODE { Top()->m_ColorMaterial = ColorMaterialMode($2); }
  | COLORMASK COLORMASKBITS         { Top()->m_ColorMask = $2; }
  | COLORMASK OFF                   { Top()->m_ColorMask = 0; }
  | ALPHATEST COMPAREFUNC value     { Top()->m_AlphaTest = CompareFunction($2); Top()->m_AlphaRef = *$3; delete $3; }
  | ALPHATEST OFF                   { Top()->m_AlphaTest = CompareFunction(0); }
  | CULL CULLMODE                   { Top()->m_Culling = CullMode($2); }
  | CULL OFF                        { Top()->m_Culling = CullMode(0); }
  | BLEND BLENDFACTOR BLENDFACTOR   { Top()->m_SrcBlend = BlendMode($2); Top()->m_DstBlend = BlendMode($3); }
  | BLEND OFF                       { Top()->m_SrcBlend = BlendMode(1); Top()->m_DstBlend = BlendMode(0); }
  | SHADEMODEL FLAT
  | SHADEMODEL SMOOTH
  | SEPARATESPECULAR switch         { Top()->m_SeparateSpecular = $2; }
  | OFFSET value ',' value          {
                                        Top()->m_OffsetFactor = *$2;
                                        Top()->m_OffsetUnits = *$4;
                                        delete $2;
                                        delete $4;
                                    }
  | program_block                   { Top()->AddProgram($1); thisShader->AddProgram($1); }
  ;

fog_list:
    %empty                          { $$ = new ShaderState(*Top()); }
  | fog_list COLOR vector           { $1->m_FogColor = $3->value; delete $3; $$ = $1; }
  | fog_list MODE FOGMODE           { $1->m_FogMode = $3; $$ = $1; }
  | fog_list MODE value             { $1->m_FogMode = -1; $1->m_FogModeValue = *$3; delete $3; $$ = $1; }
  | fog_list DENSITY value          { $1->m_FogDensity = *$3; delete $3; $$ = $1; }
  | fog_list RANGE value ',' value  {
                                        $1->m_FogStart = *$3;
                                        $1->m_FogEnd = *$5;
                                        delete $3;
                                        delete $5;
                                        $$ = $1;
                                    }
  ;

material_list:
    %empty                          { $$ = new ShaderState(*Top()); }
  | material_list AMBIENT vector    { $1->m_Ambient = $3->value; delete $3; $$ = $1; }
  | material_list DIFFUSE vector    { $1->m_Diffuse = $3->value; delete $3; $$ = $1; }
  | material_list SPECULAR vector   { $1->m_Specular = $3->value; delete $3; $$ = $1; }
  | material_list EMISSION vector   { $1->m_Emission = $3->value; delete $3; $$ = $1; }
  | material_list SHININESS value   { $1->m_Shininess = *$3; delete $3; $$ = $1; }
  ;

stage_list:
    %empty                          { $$ = new std::vector<TextureBinding*>; }
  | stage_list stage                { $1->push_back($2); $$ = $1; }
  ;

stage:
    SETTEXTURE BRACKETNAME          {
                                        $$ = new TextureBinding;
                                        $$->m_TextureName = Property($2);
                                        delete[] $2;
                                    }
  | SETTEXTURE BRACKETNAME '{' stage_settings '}'
                                    {
                                        $4->m_TextureName = Property($2);
                                        delete[] $2;
                                        $$ = $4;
                                    }
  ;

stage_settings:
    %empty                          { $$ = new TextureBinding; }
  | stage_settings CONSTANTCOLOR vector
                                    { $1->m_ConstantColor = $3->value; delete $3; $$ = $1; }
  | stage_settings COMBINE combiner { $1->m_CombColor = $3; $1->m_CombAlpha = $3; $$ = $1; }
  | stage_settings COMBINE combiner ',' combiner
                                    {
                                        $1->m_CombColor = $3;
                                        $1->m_CombAlpha = UInt32($5) | 0x00040004u;
                                        $$ = $1;
                                    }
  | stage_settings MATRIX BRACKETNAME
                                    { $1->m_MatrixName = Property($3); delete[] $3; $$ = $1; }
  ;

combiner:
    source modifier                 { $$ = PackCombiner($2, $1, 0, 0); }
  | source binop source modifier    { $$ = PackCombiner($4, $1, $2, $3); }
  | source '*' source modifier      { $$ = PackCombiner($4, $1, 1, $3); }
  | source '*' source '+' source modifier
                                    { $$ = PackCombiner($6, $1, 0xA0 | $3, $5); }
  | source '*' source '+' '-' source modifier
                                    { $$ = PackCombiner($7, $1, 0xC0 | $3, $6); }
  | source '*' source '-' source modifier
                                    { $$ = PackCombiner($6, $1, 0xE0 | $3, $5); }
  ;

source:
    COMBINESOURCE                   { $$ = $1; }
  | ONE '-' COMBINESOURCE           { $$ = $3 + 8; }
  ;

binop:
    '+'                             { $$ = 2; }
  | '+' '-'                         { $$ = 3; }
  | '-'                             { $$ = 4; }
  | DOT3                            { $$ = 6; }
  | DOT3RGBA                        { $$ = 7; }
  | LERP '(' COMBINESOURCE ')'      { $$ = 0x80 | $3; }
  ;

modifier:
    %empty                          { $$ = 1; }
  | DOUBLE                          { $$ = 2; }
  | QUAD                            { $$ = 4; }
  ;

program_block:
    PROGRAM STRING '{' subprogram_list '}'
                                    { delete[] $2; $$ = $4; }
  | PROGRAM STRING '{' program_body '}'
                                    {
                                        delete[] $2;
                                        $$ = new Program;
                                        if ($4)
                                            $$->AddSubProgram($4);
                                    }
  ;

subprogram_list:
    subprogram                      { $$ = new Program; if ($1) $$->AddSubProgram($1); }
  | subprogram_list subprogram      { if ($2) $1->AddSubProgram($2); $$ = $1; }
  ;

subprogram:
    SUBPROGRAM STRING '{'           { ComputeIgnoreCurrentSubProgram($2); delete[] $2; $2 = nullptr; }
    program_body '}'                { s_IgnoreCurrentSubProgram = false; $$ = $5; }
  | SUBPROGRAM '{'                  { s_IgnoreCurrentSubProgram = false; }
    program_body '}'                { s_IgnoreCurrentSubProgram = false; $$ = $4; }
  ;

program_body:
    %empty                          { $$ = s_IgnoreCurrentSubProgram ? nullptr : new SubProgram; }
  | program_body STRING             { if ($1) $1->SetString($2); delete[] $2; $$ = $1; }
  | program_body BIND STRING ',' VERTEXCHANNEL
                                    {
                                        if ($1)
                                            $1->AddBinding(GetShaderChannelFromName($3), VertexComponent($5));
                                        delete[] $3;
                                        $$ = $1;
                                    }
  | program_body LOCAL NUMBER ',' vector
                                    {
                                        if ($1)
                                            $1->GetParameters().AddVectorParam(TruncateToInt($3), 4, $5->name, $5->value);
                                        delete $5;
                                        $$ = $1;
                                    }
  | program_body MATRIX NUMBER ',' BRACKETNAME
                                    {
                                        if ($1)
                                            $1->GetParameters().AddMatrixParam(TruncateToInt($3), Property($5));
                                        delete[] $5;
                                        $$ = $1;
                                    }
  | program_body SETTEXTURE BRACKETNAME '{' TEXDIM '}'
                                    {
                                        if ($1)
                                            $1->GetParameters().AddTextureParam($3, TextureDimension($5), -1);
                                        delete[] $3;
                                        $$ = $1;
                                    }
  | program_body KEYWORDS '{' keyword_strings '}'
                                    {
                                        if ($1)
                                            $1->SetKeywords(*$4);
                                        delete $4;
                                        $$ = $1;
                                    }
  ;

keyword_strings:
    %empty                          { $$ = new std::vector<std::string>; }
  | keyword_strings STRING          { $1->push_back($2); delete[] $2; $$ = $1; }
  ;

value:
    NUMBER                          { $$ = new FloatVal; $$->SetVal($1); }
  | BRACKETNAME                     { $$ = new FloatVal; $$->SetVar($1); delete[] $1; }
  ;

vector:
    '(' value ',' value ',' value ',' value ')'
                                    {
                                        $$ = new VectorValue;
                                        SetVectorValues($$->value, *$2, *$4, *$6, *$8);
                                        delete $2;
                                        delete $4;
                                        delete $6;
                                        delete $8;
                                    }
  | '(' value ',' value ',' value ')'
                                    {
                                        FloatVal one;
                                        one.SetVal(1.0f);
                                        $$ = new VectorValue;
                                        SetVectorValues($$->value, *$2, *$4, *$6, one);
                                        delete $2;
                                        delete $4;
                                        delete $6;
                                    }
  | BRACKETNAME                     {
                                        $$ = new VectorValue;
                                        $$->name = $1;
                                        $$->value.SetVar($1);
                                        delete[] $1;
                                    }
  ;

switch:
    ON                              { $$ = true; }
  | OFF                             { $$ = false; }
  ;

%%

int yyerror(const char*) {
    std::string message = Format("Syntax error in %s: %s at line %i",
                                 g_LastParsedShaderName.c_str(), yytext, yylineno);
    AddParseError(message, yylineno, 0);
    return 0;
}

void ComputeIgnoreCurrentSubProgram(const char* name) {
    s_IgnoreCurrentSubProgram = false;
    if (!name)
        return;
    bool d3d9 = strstr(name, "d3d9") != nullptr;
    bool opengl = strstr(name, "opengl") != nullptr;
    switch (s_CurrentRendererType) {
    case 0: s_IgnoreCurrentSubProgram = d3d9; break;
    case 1: s_IgnoreCurrentSubProgram = opengl; break;
    case 2: s_IgnoreCurrentSubProgram = d3d9 || opengl; break;
    default: break;
    }
}

namespace Tintora {

void ReportSyntaxError(const char* what) {
    AddParseError(Format("Syntax error in %s: %s at line %i", g_LastParsedShaderName.c_str(), what,
                         yylineno),
                  yylineno, 0);
}

int GetParserStateStackDepth() { return int(stateStack.size()); }

IntShader* ParseShader(const char* text) {
    if (s_Parsing) {
        // Refused, but the running parse keeps its own error state.
        bool hadErrors = HasParseErrorsSinceMarker();
        AddParseError("Already parsing (parser is not re-entrant)", -1, 0);
        if (!hadErrors)
            SetParseErrorMarker();
        return nullptr;
    }
    s_Parsing = true;
    SetParseErrorMarker();
    s_CurrentRendererType = s_device ? s_device->GetRenderer() : 2;
    s_IgnoreCurrentSubProgram = false;
    IntShader* previousThisShader = thisShader;
    IntShader* previousCurrentShader = currentShader;
    g_LastParsedShaderName.clear();

    const size_t depth = stateStack.size();
    if (!baseState)
        SetBaseState(nullptr);
    Push(baseState);

    IntShader* shader = new IntShader;
    thisShader = shader;
    currentShader = shader;

    SetupLexer(text, 0);
    int result = yyparse();
    TearDownLexer();
    // A parse that stopped early leaves the states of its unfinished blocks; the base state is
    // only borrowed.
    while (stateStack.size() > depth + 1)
        delete Pop();
    stateStack.resize(depth);
    s_Parsing = false;

    auto restore = [&] {
        currentShader = previousCurrentShader;
        thisShader = previousThisShader;
    };
    if (result != 0 || HasParseErrorsSinceMarker()) {
        restore();
        delete shader;
        return nullptr;
    }

    std::string name = g_LastParsedShaderName;
    bool linked = shader->Link();
    g_LastParsedShaderName = name;
    if (!linked) {
        restore();
        delete shader;
        return nullptr;
    }

    if (shader->GetSubShaders().empty()) {
        if (!shader->GetFallbackOff())
            AddParseError(Format("Shader '%s': no subshaders can run on this graphics card",
                                 shader->GetName().c_str()),
                          -1, 6);
        restore();
        delete shader;
        return nullptr;
    }

    restore();
    return shader;
}

} // namespace Tintora
