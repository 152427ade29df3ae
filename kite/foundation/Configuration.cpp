#include "kite/foundation/Configuration.h"

#include <GLES2/gl2.h>

#include <cstring>

namespace kite {

namespace {

constexpr GLenum kMaxSamplesApple = 0x8D57;
constexpr GLenum kMaxCombinedTextureImageUnits = 0x8B4D;

Configuration* s_sharedConfiguration = nullptr;

std::string glString(GLenum name)
{
    const GLubyte* s = glGetString(name);
    return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
}

} // namespace

const char* engineVersion()
{
    return "kite 3.1";
}

Configuration* Configuration::getInstance()
{
    if (s_sharedConfiguration == nullptr) {
        s_sharedConfiguration = new Configuration();
        s_sharedConfiguration->init();
    }
    return s_sharedConfiguration;
}

void Configuration::destroyInstance()
{
    Configuration* config = s_sharedConfiguration;
    s_sharedConfiguration = nullptr;
    if (config) {
        config->release();
    }
}

Configuration::Configuration()
{
    _valueDict.max_load_factor(1.0f);
}

Configuration::~Configuration() = default;

bool Configuration::init()
{
    _valueDict["kite.version"] = Value(engineVersion());
    _valueDict["kite.compiled_with_profiler"] = Value(false);
    _valueDict["kite.compiled_with_gl_state_cache"] = Value(true);
    _valueDict["kite.build_type"] = Value("RELEASE");
    return true;
}

void Configuration::gatherGPUInfo()
{
    _valueDict["gl.vendor"] = Value(glString(GL_VENDOR));
    _valueDict["gl.renderer"] = Value(glString(GL_RENDERER));
    _valueDict["gl.version"] = Value(glString(GL_VERSION));

    _glExtensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));

    GLint value = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &value);
    _maxTextureSize = value;
    _valueDict["gl.max_texture_size"] = Value(_maxTextureSize);

    value = 0;
    glGetIntegerv(kMaxCombinedTextureImageUnits, &value);
    _maxTextureUnits = value;
    _valueDict["gl.max_texture_units"] = Value(_maxTextureUnits);

    // Not every driver knows this query; an unknown enum leaves 0.
    value = 0;
    glGetIntegerv(kMaxSamplesApple, &value);
    _maxSamplesAllowed = value;
    _valueDict["gl.max_samples_allowed"] = Value(_maxSamplesAllowed);
    while (glGetError() != GL_NO_ERROR) {
    }

    _supportsETC1 = checkForGLExtension("GL_OES_compressed_ETC1_RGB8_texture");
    _valueDict["gl.supports_ETC1"] = Value(_supportsETC1);
    _supportsS3TC = checkForGLExtension("GL_EXT_texture_compression_s3tc");
    _valueDict["gl.supports_S3TC"] = Value(_supportsS3TC);
    _supportsATITC = checkForGLExtension("GL_AMD_compressed_ATC_texture");
    _valueDict["gl.supports_ATITC"] = Value(_supportsATITC);
    _supportsPVRTC = checkForGLExtension("GL_IMG_texture_compression_pvrtc");
    _valueDict["gl.supports_PVRTC"] = Value(_supportsPVRTC);
    _supportsNPOT = true;
    _valueDict["gl.supports_NPOT"] = Value(_supportsNPOT);
    _supportsBGRA8888 = checkForGLExtension("GL_IMG_texture_format_BGRA888");
    _valueDict["gl.supports_BGRA8888"] = Value(_supportsBGRA8888);
    _supportsDiscardFramebuffer = checkForGLExtension("GL_EXT_discard_framebuffer");
    _valueDict["gl.supports_discard_framebuffer"] = Value(_supportsDiscardFramebuffer);
    _supportsShareableVAO = checkForGLExtension("vertex_array_object");
    _valueDict["gl.supports_vertex_array_object"] = Value(_supportsShareableVAO);
}

const Value& Configuration::getValue(const std::string& key, const Value& defaultValue) const
{
    auto it = _valueDict.find(key);
    if (it != _valueDict.end()) {
        return it->second;
    }
    return defaultValue;
}

bool Configuration::checkForGLExtension(const std::string& searchName) const
{
    return _glExtensions != nullptr && std::strstr(_glExtensions, searchName.c_str()) != nullptr;
}

std::string Configuration::getInfo() const
{
    return Value(_valueDict).getDescription();
}

} // namespace kite
