#pragma once
// The engine's render-state enumerations, shared by the graphics device and the shader language.
// Their numbers are stored in parsed shaders, so they never change.

enum CompareFunction {
    kFuncUnknown = -1,
    kFuncDisabled = 0,
    kFuncNever,
    kFuncLess,
    kFuncEqual,
    kFuncLEqual,
    kFuncGreater,
    kFuncNotEqual,
    kFuncGEqual,
    kFuncAlways,
    kFuncCount
};

enum DepthWriteMode {
    kDepthWriteUnknown = -1,
    kDepthWriteOff = 0,
    kDepthWriteOn,
    kDepthWriteApp, // the application decides (SetAppDepthWriteMode)
    kDepthWriteCount
};

enum CullMode {
    kCullUnknown = -1,
    kCullOff = 0,
    kCullFront,
    kCullBack,
    kCullCount
};

enum BlendMode {
    kBlendZero = 0,
    kBlendOne,
    kBlendDstColor,
    kBlendSrcColor,
    kBlendOneMinusDstColor,
    kBlendSrcAlpha,
    kBlendOneMinusSrcColor,
    kBlendDstAlpha,
    kBlendOneMinusDstAlpha,
    kBlendSrcAlphaSaturate,
    kBlendOneMinusSrcAlpha,
    kBlendConstantColor,
    kBlendOneMinusConstantColor,
    kBlendConstantAlpha,
    kBlendOneMinusConstantAlpha,
    kBlendAppSrcAdd, // the application's source factor (SetAppBlendModes)
    kBlendAppDstAdd, // the application's destination factor
    kBlendCount
};

enum FogMode {
    kFogUnknown = -1,
    kFogDisabled = 0,
    kFogLinear,
    kFogExp,
    kFogExp2,
    kFogModeCount
};

enum ColorMaterialMode {
    kColorMatUnknown = -1,
    kColorMatDisabled = 0,
    kColorMatAmbient,
    kColorMatDiffuse,
    kColorMatSpecular,
    kColorMatEmission,
    kColorMatAmbientAndDiffuse,
    kColorMatTypeCount
};

enum NormalizationMode {
    kNormalizationUnknown = -1,
    kNormalizationDisabled = 0,
    kNormalizationScale, // uniform scale
    kNormalizationFull,  // any other scale
    kNormalizationCount
};

enum GfxPrimitiveType {
    kPrimitiveTriangles = 0,
    kPrimitiveTriangleStrip,
    kPrimitiveQuads,
    kPrimitiveLines,
    kPrimitiveTypeCount
};

enum TextureDimension {
    kTexDimUnknown = -1,
    kTexDimNone = 0,
    kTexDim1D,
    kTexDim2D,
    kTexDim3D,
    kTexDimCUBE,
    kTexDimRECT,
    kTexDimAny,
    kTexDimCount
};

enum TexGenMode {
    kTexGenUnknown = -1,
    kTexGenDisabled = 0,
    kTexGenSphereMap,
    kTexGenObject,
    kTexGenEyeLinear,
    kTexGenCubeReflect,
    kTexGenCubeNormal,
    kTexGenCount
};

// Colour write mask bits.
enum {
    kColorWriteA = 1,
    kColorWriteB = 2,
    kColorWriteG = 4,
    kColorWriteR = 8,
    kColorWriteAll = 15
};

// A vertex light as the scene's light set-up hands it over. Position w 0 marks a directional
// light whose xyz is its direction.
struct GfxVertexLight {
    float position[4];
    float spotDirection[4];
    float color[4];
    float range;                // not read by this device
    float quadAtten;            // quadratic distance attenuation
    float spotAngle;            // degrees; -1 for a light that is no spot
};
static_assert(sizeof(GfxVertexLight) == 60);

// The program stages a GPU program can cover.
enum ShaderType {
    kShaderNone = 0,
    kShaderVertex = 1,
    kShaderFragment = 2,
    kShaderTypeCount = 3
};

// A device object known to its owner only by an opaque handle; empty is null.
template <class Tag> struct ObjectHandle {
    void* object = nullptr;
    bool IsValid() const { return object != nullptr; }
    void Reset() { object = nullptr; }
};
struct SetTextures_Tag;
typedef ObjectHandle<SetTextures_Tag> TextureCombinersHandle;

// What a render texture holds: colour (RGB5A3 copies) or depth (Z8 copies).
enum RenderTextureFormat {
    kRTFormatARGB32 = 0,
    kRTFormatDepth = 1,
    kRTFormatCount
};

// The depth buffer a render texture asks for. Stored only: the EFB's depth is shared.
enum DepthBufferFormat {
    kDepthFormatNone = 0,
    kDepthFormat16 = 1,
    kDepthFormat24 = 2,
    kDepthFormatCount
};

enum CubemapFace {
    kCubeFaceUnknown = -1,
    kCubeFacePX = 0,
    kCubeFaceNX,
    kCubeFacePY,
    kCubeFaceNY,
    kCubeFacePZ,
    kCubeFaceNZ
};

// A device render texture (a RenderTextureWii); empty while the asset is not created.
struct RenderTexture_Tag;
typedef ObjectHandle<RenderTexture_Tag> RenderTextureHandle;
