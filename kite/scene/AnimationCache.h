#pragma once
// The process-wide registry of named animations, filled by code or from
// animation property lists (formats 1 and 2) whose frames come from the
// sprite-frame cache. Frames, keys and files that cannot be found are
// skipped without a report. Main thread only.

#include "kite/foundation/Ref.h"
#include "kite/foundation/RefMap.h"
#include "kite/foundation/Value.h"

#include <string>

namespace kite {

class Animation;

class AnimationCache : public Ref {
public:
    // The shared cache, made on first use.
    static AnimationCache* getInstance();
    // Releases the shared cache; the next getInstance makes a new, empty one.
    static void destroyInstance();

    // A separate, empty cache (scripts' `new`).
    AnimationCache();
    ~AnimationCache() override;

    bool init();

    // Stores the animation under the name, replacing one stored there.
    void addAnimation(Animation* animation, const std::string& name);
    void removeAnimation(const std::string& name);
    Animation* getAnimation(const std::string& name);

    // Reads the property list found for `plist` by the file lookup.
    void addAnimations(const std::string& plist);
    // The sprite sheets a format 2 dictionary names are found relative to `plist`.
    void addAnimationsWithDictionary(const ValueMap& dictionary, const std::string& plist);

    ssize_t getAnimationCount() const { return static_cast<ssize_t>(_animations.size()); }

private:
    void parseVersion1(const ValueMap& animations);
    void parseVersion2(const ValueMap& animations);

    Map<std::string, Animation*> _animations;
};

} // namespace kite
