#pragma once
// The interfaces of nodes that draw with a blend function, and of those that
// also draw one texture.

#include "kite/foundation/Types.h"

namespace kite {

class Texture2D;

class BlendProtocol {
public:
    virtual ~BlendProtocol() = default;
    virtual void setBlendFunc(const BlendFunc& blendFunc) = 0;
    virtual const BlendFunc& getBlendFunc() const = 0;
};

class TextureProtocol : public BlendProtocol {
public:
    virtual Texture2D* getTexture() const = 0;
    virtual void setTexture(Texture2D* texture) = 0;
};

} // namespace kite
