/*
 * Keeps one process-wide map of settings, filled with built-in defaults when the object is created
 * and extended with the driver's facts when setGPUInfo runs. setGPUInfo also fills the fields
 * behind the typed getters, so its checks run once and not on each query. Lookups answer from the
 * map or hand back the caller's default. Extension checks search the stored driver list and give
 * false until that list has been handed in.
 */
#include "kite/foundation/Configuration.h"

namespace kite {

namespace {

Configuration* s_sharedConfiguration = nullptr;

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

// The pointer is cleared before the release. A later getInstance builds a new object that holds
// only the defaults, so the GPU facts are missing until setGPUInfo runs again.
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

void Configuration::setGPUInfo(const GPUInfo& info)
{
    _valueDict["gl.vendor"] = Value(info.vendor);
    _valueDict["gl.renderer"] = Value(info.renderer);
    _valueDict["gl.version"] = Value(info.version);

    // The list and the flag must be set before the checks below, since checkForGLExtension gives
    // false while _gathered is false.
    _glExtensions = info.extensions;
    _gathered = true;

    _maxTextureSize = info.maxTextureSize;
    _valueDict["gl.max_texture_size"] = Value(_maxTextureSize);
    _maxTextureUnits = info.maxTextureUnits;
    _valueDict["gl.max_texture_units"] = Value(_maxTextureUnits);
    _maxSamplesAllowed = info.maxSamplesAllowed;
    _valueDict["gl.max_samples_allowed"] = Value(_maxSamplesAllowed);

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
    // The check is a substring search, so this name also matches a longer entry such as
    // GL_IMG_texture_format_BGRA8888.
    _supportsBGRA8888 = checkForGLExtension("GL_IMG_texture_format_BGRA888");
    _valueDict["gl.supports_BGRA8888"] = Value(_supportsBGRA8888);
    // An extension counts only when its entry points were found as well:
    // callers use these flags to decide whether to call them.
    _supportsDiscardFramebuffer =
        checkForGLExtension("GL_EXT_discard_framebuffer") && info.discardFramebufferFunction;
    _valueDict["gl.supports_discard_framebuffer"] = Value(_supportsDiscardFramebuffer);
    // Without a prefix the name matches both GL_OES_vertex_array_object and
    // GL_ARB_vertex_array_object.
    _supportsShareableVAO = checkForGLExtension("vertex_array_object") && info.vertexArrayObjectFunctions;
    _valueDict["gl.supports_vertex_array_object"] = Value(_supportsShareableVAO);
    _supportsMapBuffer = checkForGLExtension("GL_OES_mapbuffer") && info.mapBufferFunctions;
}

// Returns a reference into the map or to defaultValue itself. A temporary default lives only until
// the end of the calling expression, so use or copy the result there.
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
    return _gathered && _glExtensions.find(searchName) != std::string::npos;
}

std::string Configuration::getInfo() const
{
    return Value(_valueDict).getDescription();
}

} // namespace kite
