#pragma once
// Engine settings and GPU capabilities. The settings map holds the built-in
// defaults and the facts gatherGPUInfo learns from the GL driver; any other
// key is answered with the caller's default.

#include "kite/foundation/Ref.h"
#include "kite/foundation/Value.h"

#include <string>

namespace kite {

// The engine's version string.
const char* engineVersion();

class Configuration : public Ref {
public:
    static Configuration* getInstance();
    static void destroyInstance();

    ~Configuration() override;

    bool init();

    // Queries the driver; needs a current GL context.
    void gatherGPUInfo();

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
    const char* _glExtensions = nullptr;  // owned by the driver
    ValueMap _valueDict;
};

} // namespace kite
