#pragma once
// The process-wide registry of named sprite frames, filled from sprite-sheet
// property lists: a "frames" dictionary of frame name -> frame dictionary in
// one of four layouts (formats 0 to 3, "metadata"/"format"), and the texture
// named by "metadata"/"textureFileName" (else the sheet's name with ".png").
// A sheet is checked whole before anything of it is registered. Sheets whose
// path holds "SharedSource" are kept under the shortened name and can never
// be removed by file. Main thread only.

#include "kite/foundation/Ref.h"
#include "kite/foundation/RefMap.h"
#include "kite/foundation/Value.h"

#include <string>
#include <unordered_set>

namespace kite {

class SpriteFrame;
class Texture2D;

class SpriteFrameCache : public Ref {
public:
    static SpriteFrameCache* getInstance();
    static void destroyInstance();

    ~SpriteFrameCache() override;

    bool init();

    void addSpriteFramesWithFile(const std::string& plist);
    // False (logged, nothing added) for a dictionary whose frames lack keys
    // or hold values of the wrong type; also false for an unsupported format.
    bool addSpriteFramesWithDictionary(const ValueMap& dictionary, Texture2D* texture);
    void addSpriteFrame(SpriteFrame* frame, const std::string& frameName);
    SpriteFrame* getSpriteFrameByName(const std::string& name);

    void removeSpriteFramesFromFile(const std::string& plist);
    void removeSpriteFramesFromDictionary(const ValueMap& dictionary);
    void removeUnusedSpriteFrames();

    bool isPlistLoaded(const std::string& plist) const { return _loadedFileNames.count(plist) != 0; }
    ssize_t getSpriteFrameCount() const { return _spriteFrames.size(); }

protected:
    SpriteFrameCache() = default;
    // As addSpriteFramesWithDictionary; its errors name `source`.
    bool addFramesFrom(const ValueMap& dictionary, Texture2D* texture, const std::string& source);

    Map<std::string, SpriteFrame*> _spriteFrames;
    ValueMap _spriteFramesAliases;
    std::unordered_set<std::string> _loadedFileNames;
};

} // namespace kite
