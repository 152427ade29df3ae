#pragma once
// Engine settings and GPU capabilities. The settings map holds the built-in
// defaults and the facts the renderer learns from the GL driver (handed in
// through setGPUInfo); any other key is answered with the caller's default.

#include "kite/foundation/Ref.h"
#include "kite/foundation/Value.h"

#include <cstdint>
#include <string>

namespace kite {

// What the renderer reads from the GL driver once a context is current.
struct GPUInfo {
    std::string vendor;      // GL_VENDOR
    std::string renderer;    // GL_RENDERER
    std::string version;     // GL_VERSION
    std::string extensions;  // GL_EXTENSIONS
    int32_t maxTextureSize = 0;     // GL_MAX_TEXTURE_SIZE
    int32_t maxTextureUnits = 0;    // GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS
    int32_t maxSamplesAllowed = 0;  // GL_MAX_SAMPLES_APPLE, 0 where the driver does not know it
    // Whether the extension entry points could be resolved.
    bool vertexArrayObjectFunctions = false;   // glGen/Bind/DeleteVertexArraysOES
    bool mapBufferFunctions = false;           // glMapBufferOES, glUnmapBufferOES
    bool discardFramebufferFunction = false;   // glDiscardFramebufferEXT
};

// The engine's version string.
const char* engineVersion();

class Configuration : public Ref {
public:
    static Configuration* getInstance();
    static void destroyInstance();

    ~Configuration() override;

    bool init();

    // Takes the driver's facts and stores the GPU keys. The renderer's
    // gatherGPUInfo reads them from the current GL context.
    void setGPUInfo(const GPUInfo& info);

    // The stored value for `key`, else `defaultValue` itself.
    const Value& getValue(const std::string& key, const Value& defaultValue = Value::Null) const;

    bool checkForGLExtension(const std::string& searchName) const;

    // The settings map described as Value formats a map.
    std::string getInfo() const;

    int getMaxTextureSize() const { return _maxTextureSize; }
    int getMaxTextureUnits() const { return _maxTextureUnits; }
    int getMaxSamplesAllowed() const { return _maxSamplesAllowed; }
    bool supportsNPOT() const { return _supportsNPOT; }
    bool supportsPVRTC() const { return _supportsPVRTC; }
    // ETC images are always decoded on the CPU.
    bool supportsETC() const { return false; }
    bool supportsS3TC() const { return _supportsS3TC; }
    bool supportsATITC() const { return _supportsATITC; }
    bool supportsBGRA8888() const { return _supportsBGRA8888; }
    bool supportsDiscardFramebuffer() const { return _supportsDiscardFramebuffer; }
    bool supportsShareableVAO() const { return _supportsShareableVAO; }
    // GL_OES_mapbuffer listed and its entry points resolved.
    bool supportsMapBuffer() const { return _supportsMapBuffer; }

protected:
    Configuration();

    int _maxTextureSize = 0;
    bool _supportsPVRTC = false;
    bool _supportsETC1 = false;
    bool _supportsS3TC = false;
    bool _supportsATITC = false;
    bool _supportsNPOT = false;
    bool _supportsBGRA8888 = false;
    bool _supportsDiscardFramebuffer = false;
    bool _supportsShareableVAO = false;
    int _maxSamplesAllowed = 0;
    int _maxTextureUnits = 0;
    bool _supportsMapBuffer = false;
    bool _gathered = false;       // setGPUInfo has run
    std::string _glExtensions;    // the driver's list, searched once gathered
    ValueMap _valueDict;
};

} // namespace kite
