#pragma once
// What scenes, layers, sprites and sprite frames take from the engine that
// runs them: the window size in points and the content scale factor (the
// frame loop installs their sources; until then the window is 0 x 0 and the
// factor 1), and textures by file name or key from the engine's texture
// cache (none found while there is no cache). Main thread only.

#include "kite/foundation/Geometry.h"

#include <functional>
#include <string>

namespace kite {

class Image;
class Texture2D;

struct SceneServices {
    std::function<Size()> winSizeSource;
    std::function<float()> contentScaleFactorSource;

    static void install(SceneServices services);
    static const SceneServices& get();

    static Size getWinSize();
    static float getContentScaleFactor();
    // The cache's texture of a file (its placeholder when the file does not
    // load); null for an empty name or without a cache.
    static Texture2D* addImageFile(const std::string& path);
    // A texture made from a decoded image and kept under the key.
    static Texture2D* addImage(Image* image, const std::string& key);
    // The texture kept under the key, null when none.
    static Texture2D* getTextureForKey(const std::string& key);
    // True for the cache's shared placeholder of files that did not load.
    static bool isPlaceholder(const Texture2D* texture);
};

} // namespace kite
