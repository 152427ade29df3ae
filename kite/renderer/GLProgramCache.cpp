/*
 * Builds OpenGL programs from a fixed table of shader sources and hands them out by key as
 * borrowed pointers. The shared cache starts in one of two ways: getInstance compiles the whole
 * table at once, while sharedProgram marks every row pending and compiles a row when its key is
 * first asked for. A later getInstance call works through the rows still pending. Both paths build
 * a row with loadDefaultGLProgram, which needs a current GL context. Programs added by callers
 * share the same map, and inserting does not replace a program already there.
 */
#include "kite/renderer/GLProgramCache.h"

#include "kite/foundation/Log.h"
#include "kite/renderer/GLProgram.h"
#include "kite/renderer/GLStateCache.h"
#include "kite/renderer/Shaders.h"

namespace kite {

namespace {

GLProgramCache* s_sharedCache = nullptr;

// The sources are held as addresses of the pointer variables, so each text pointer is read when a
// program is loaded, not when the table is initialised.
struct BuiltinProgram {
    const char* key;
    const char* const* vertex;
    const char* const* fragment;
};

// Indexed by the cache's shader types.
const BuiltinProgram kBuiltinPrograms[GLProgramCache::kShaderType_MAX] = {
    {GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR, &ktPositionTextureColor_vert, &ktPositionTextureColor_frag},
    {GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP, &ktPositionTextureColor_noMVP_vert,
     &ktPositionTextureColor_frag},
    {GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST, &ktPositionTextureColor_vert,
     &ktPositionTextureColorAlphaTest_frag},
    {GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST_NO_MV, &ktPositionTextureColor_noMVP_vert,
     &ktPositionTextureColorAlphaTest_frag},
    {GLProgram::SHADER_NAME_POSITION_COLOR, &ktPositionColor_vert, &ktPositionColor_frag},
    {GLProgram::SHADER_NAME_POSITION_COLOR_NO_MVP, &ktPositionTextureColor_noMVP_vert, &ktPositionColor_frag},
    {GLProgram::SHADER_NAME_POSITION_TEXTURE, &ktPositionTexture_vert, &ktPositionTexture_frag},
    {GLProgram::SHADER_NAME_POSITION_TEXTURE_U_COLOR, &ktPositionTexture_vert, &ktPositionTexture_uColor_frag},
    {GLProgram::SHADER_NAME_POSITION_TEXTURE_A8_COLOR, &ktPositionTextureColor_vert,
     &ktPositionTextureA8Color_frag},
    {GLProgram::SHADER_NAME_POSITION_U_COLOR, &ktPosition_uColor_vert, &ktPositionColor_frag},
    {GLProgram::SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR, &ktPositionColorLengthTexture_vert,
     &ktPositionColorLengthTexture_frag},
    {GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_NORMAL, &ktPositionTextureColor_vert,
     &ktLabelDistanceFieldNormal_frag},
    {GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_GLOW, &ktPositionTextureColor_vert,
     &ktLabelDistanceFieldGlow_frag},
    {GLProgram::SHADER_NAME_LABEL_NORMAL, &ktPositionTextureColor_vert, &ktLabelNormal_frag},
    {GLProgram::SHADER_NAME_LABEL_OUTLINE, &ktPositionTextureColor_vert, &ktLabelOutline_frag},
    {GLProgram::SHADER_3D_POSITION, &kt3D_PositionTex_vert, &kt3D_Color_frag},
    {GLProgram::SHADER_3D_POSITION_TEXTURE, &kt3D_PositionTex_vert, &kt3D_ColorTex_frag},
};

} // namespace

GLProgramCache* GLProgramCache::getInstance()
{
    if (s_sharedCache == nullptr) {
        s_sharedCache = new GLProgramCache();
        s_sharedCache->loadDefaultGLPrograms();
        return s_sharedCache;
    }
    // Made by sharedProgram: the built-in programs nobody asked for yet.
    for (int type = 0; type < kShaderType_MAX; ++type) {
        // Returns at once for a type that is not pending, so on a fully loaded cache this loop
        // only tests flags.
        s_sharedCache->loadPendingBuiltin(type);
    }
    return s_sharedCache;
}

GLProgram* GLProgramCache::sharedProgram(const std::string& key)
{
    if (s_sharedCache == nullptr) {
        s_sharedCache = new GLProgramCache();
        // The constructor leaves every flag false, so only a shared cache made here has built-in
        // programs to compile later.
        s_sharedCache->_builtinPending.fill(true);
    }
    if (GLProgram* program = s_sharedCache->getGLProgram(key)) {
        return program;
    }
    for (int type = 0; type < kShaderType_MAX; ++type) {
        if (key == kBuiltinPrograms[type].key) {
            s_sharedCache->loadPendingBuiltin(type);
            // Looked up again because the build may have failed, in which case this gives null.
            return s_sharedCache->getGLProgram(key);
        }
    }
    return nullptr;
}

void GLProgramCache::destroyInstance()
{
    GLProgramCache* cache = s_sharedCache;
    // Cleared before the release, so a look-up made while the cache is being destroyed cannot
    // reach the dying object.
    s_sharedCache = nullptr;
    KT_SAFE_RELEASE(cache);
}

GLProgramCache::GLProgramCache()
{
    _programs.max_load_factor(1.0f);
}

GLProgramCache::~GLProgramCache()
{
    for (auto& entry : _programs) {
        // The cache owns one reference per entry: the one from new for a built-in program, the one
        // from retain in addGLProgram for the others.
        entry.second->release();
    }
}

const char* GLProgramCache::keyForType(int type)
{
    return type >= 0 && type < kShaderType_MAX ? kBuiltinPrograms[type].key : nullptr;
}

// On false the caller still owns the program and has to drop it. The type is not range-checked
// here, so it must lie from 0 to kShaderType_MAX - 1.
bool GLProgramCache::loadDefaultGLProgram(GLProgram* program, int type)
{
    const BuiltinProgram& builtin = kBuiltinPrograms[type];
    program->setName(builtin.key);
    if (!program->initWithByteArrays(*builtin.vertex, *builtin.fragment)) {
        return false;
    }
    // GL applies an attribute binding at the next link, so this must come before link to have any
    // effect.
    if (type == kShaderType_Position_uColor) {
        program->bindAttribLocation("aVertex", GLProgram::VERTEX_ATTRIB_POSITION);
    }
    if (!program->link()) {
        return false;
    }
    program->updateUniforms();
    return true;
}

void GLProgramCache::loadPendingBuiltin(int type)
{
    if (!_builtinPending[type]) {
        return;
    }
    // Cleared before the build, so a program that fails is not compiled again at every look-up.
    _builtinPending[type] = false;
    auto* program = new GLProgram();
    // A failed build skips emplace, and a key a caller has already filled makes emplace report
    // false. Either way the map took no reference, so the one from new is dropped.
    if (!loadDefaultGLProgram(program, type) || !_programs.emplace(kBuiltinPrograms[type].key, program).second) {
        program->release();
    }
    // Loading leaves the new program in use. Forgetting it keeps the calls a
    // drawer makes next the same as after loading every built-in program:
    // it binds its own program, whichever that is.
    GL::forgetCurrentProgram();
}

void GLProgramCache::loadDefaultGLPrograms()
{
    _builtinPending.fill(false);
    for (int type = 0; type < kShaderType_MAX; ++type) {
        auto* program = new GLProgram();
        if (loadDefaultGLProgram(program, type) && _programs.count(kBuiltinPrograms[type].key) == 0) {
            _programs.emplace(kBuiltinPrograms[type].key, program);
        } else {
            program->release();
        }
    }
}

void GLProgramCache::reloadDefaultGLPrograms()
{
    for (int type = 0; type < kShaderType_MAX; ++type) {
        const char* key = kBuiltinPrograms[type].key;
        auto it = _programs.find(key);
        GLProgram* program = it != _programs.end() ? it->second : nullptr;
        if (program == nullptr) {
            // Left out by an earlier failure: try it afresh.
            program = new GLProgram();
            if (loadDefaultGLProgram(program, type)) {
                _programs.emplace(key, program);
            } else {
                program->release();
            }
            continue;
        }
        // The same object is rebuilt, so pointers held elsewhere, such as in a GLProgramState,
        // stay valid.
        program->reset();
        if (!loadDefaultGLProgram(program, type)) {
            // The pointer was copied out of the entry, so it can still be released after the
            // erase.
            _programs.erase(it);
            program->release();
        }
    }
}

GLProgram* GLProgramCache::getGLProgram(const std::string& key) const
{
    auto it = _programs.find(key);
    return it != _programs.end() ? it->second : nullptr;
}

void GLProgramCache::addGLProgram(GLProgram* program, const std::string& key)
{
    if (program == nullptr) {
        cpp_log("error", "GLProgramCache::addGLProgram: null program for \"%s\"\n", key.c_str());
        return;
    }
    // Tested before the key, so a failed program is logged even when its key is taken.
    if (program->hasFailed()) {
        cpp_log("error", "GLProgramCache::addGLProgram: program \"%s\" failed to build and is not cached\n",
                key.c_str());
        return;
    }
    if (_programs.count(key) != 0) {
        return;
    }
    program->retain();
    _programs.emplace(key, program);
}

} // namespace kite
