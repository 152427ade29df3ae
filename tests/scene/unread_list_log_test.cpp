// The entries that say why a property list gave nothing quote the name the
// script gave in a bounded length, however long that name is.

#include "kite/foundation/FileUtils.h"
#include "kite/foundation/LogQuote.h"
#include "kite/particles/ParticleSystemQuad.h"
#include "kite/scene/AnimationCache.h"
#include "kite/scene/SpriteFrameCache.h"
#include "scene_test_support.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace kite;
using namespace kite::test;

namespace {

class UnreadListLogTest : public SceneGLTest {};

TEST_F(UnreadListLogTest, TheNameIsQuotedInABoundedLength)
{
    // A list whose root is a string: every reader refuses it.
    kite_test::spit(bundle + "list.plist",
                    "<?xml version=\"1.0\"?><plist version=\"1.0\"><string>x</string></plist>");
    // Two long names: one no file has (1 MiB), and one that reaches the list
    // through "./" steps, as long as a path the system resolves may be.
    std::string reaching;
    while (bundle.size() + reaching.size() + 2 + 10 < 4000) {
        reaching += "./";
    }
    reaching += "list.plist";
    const std::string missing = std::string(1024 * 1024, 'n') + ".plist";

    struct Case {
        const char* call;
        std::function<void(const std::string&)> load;
        bool reportsMissing;  // whether a missing name gets this entry too
    };
    const Case cases[] = {
        {"SpriteFrameCache::addSpriteFramesWithFile",
         [](const std::string& name) { SpriteFrameCache::getInstance()->addSpriteFramesWithFile(name); }, true},
        {"SpriteFrameCache::removeSpriteFramesFromFile",
         [](const std::string& name) { SpriteFrameCache::getInstance()->removeSpriteFramesFromFile(name); }, true},
        {"AnimationCache::addAnimations",
         [](const std::string& name) { AnimationCache::getInstance()->addAnimations(name); }, true},
        {"ParticleSystem", [](const std::string& name) { EXPECT_EQ(ParticleSystemQuad::create(name), nullptr); },
         true},
        {"FileUtils::getValueMapFromFile",
         [](const std::string& name) { EXPECT_TRUE(FileUtils::getInstance()->getValueMapFromFile(name).empty()); },
         false},
        {"FileUtils::getValueVectorFromFile",
         [](const std::string& name) {
             EXPECT_TRUE(FileUtils::getInstance()->getValueVectorFromFile(name).empty());
         },
         false},
    };
    // The reason and the words around the name are well under this.
    const size_t bound = kLogQuoteMaxBytes + 200;
    for (const Case& c : cases) {
        for (const std::string* name : {static_cast<const std::string*>(&reaching), &missing}) {
            const std::string shown = name == &missing ? "the missing name" : "the reaching name";
            cpp_log_take();
            c.load(*name);
            const auto logged = cpp_log_take();
            bool reasonGiven = false;
            for (const auto& [category, text] : logged) {
                EXPECT_LE(text.size(), bound) << c.call << ", " << shown << ": " << text.substr(0, 300);
                // The name (or the path it resolved to) cut, with its length.
                if (text.find(" bytes)") != std::string::npos &&
                    text.find(name == &missing ? "not found" : "its root is a string") != std::string::npos) {
                    reasonGiven = true;
                }
            }
            if (name == &reaching || c.reportsMissing) {
                EXPECT_TRUE(reasonGiven) << c.call << ", " << shown << ": " << logged.size() << " entries";
            }
        }
    }
    AnimationCache::destroyInstance();
}

} // namespace
