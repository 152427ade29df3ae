#pragma once
// What scenes, layers, sprites and sprite frames take from the engine that
// runs them: the window size in points, the content scale factor, and
// textures by file name or cache key. The frame loop installs the real
// sources; until then the window is 0 x 0, the factor 1 and no texture is
// found. Main thread only.

#include "kite/foundation/Geometry.h"

#include <functional>
#include <string>

namespace kite {

class Image;
class Texture2D;

struct SceneServices {
    std::function<Size()> winSizeSource;
    std::function<float()> contentScaleFactorSource;
    // The cached texture of a file (loaded on first use), null when none.
    std::function<Texture2D*(const std::string& path)> addImageSource;
    // A texture made from a decoded image and kept under the key.
    std::function<Texture2D*(Image* image, const std::string& key)> addImageWithKeySource;
    // The texture kept under the key, null when none.
    std::function<Texture2D*(const std::string& key)> textureForKeySource;

    static void install(SceneServices services);
    static const SceneServices& get();

    static Size getWinSize();
    static float getContentScaleFactor();
    static Texture2D* addImageFile(const std::string& path);
    static Texture2D* addImage(Image* image, const std::string& key);
    static Texture2D* getTextureForKey(const std::string& key);
};

} // namespace kite
