#pragma once
// Loads the sprite frames of the sprite sheets armature files name into the
// engine's sprite-frame cache. Main thread only.

#include <string>

namespace kitestudio {

class SpriteFrameFileLoader {
public:
    // Created on first use.
    static SpriteFrameFileLoader* getInstance();
    // Deletes the instance; a later getInstance makes a new one.
    static void purge();

    // The sheet's frames into the sprite-frame cache (its texture is found
    // through the property list).
    void addSpriteFrameFromFile(const std::string& plistPath);

private:
    SpriteFrameFileLoader() = default;
};

} // namespace kitestudio
