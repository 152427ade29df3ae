// The example files of docs/formats.md, loaded through the readers a game
// uses from a bundle that is the examples folder itself: each must give a
// usable result (a widget tree, an armature that plays, an emitter with its
// texture, a bitmap font, sprite frames and an animation), so the page cannot
// drift from what the readers take.
#include "kite/editor-content/Armature.h"
#include "kite/editor-content/ArmatureAnimation.h"
#include "kite/editor-content/ArmatureDataManager.h"
#include "kite/editor-content/Bone.h"
#include "kite/editor-content/GUIReader.h"
#include "kite/foundation/FileUtils.h"
#include "kite/particles/ParticleSystemQuad.h"
#include "kite/platform/FileUtilsLinux.h"
#include "kite/renderer/Texture2D.h"
#include "kite/scene/Animation.h"
#include "kite/scene/AnimationCache.h"
#include "kite/scene/SpriteFrame.h"
#include "kite/scene/SpriteFrameCache.h"
#include "kite/text/FontFNT.h"
#include "kite/text/Label.h"
#include "kite/widgets/Button.h"
#include "kite/widgets/ImageView.h"
#include "kite/widgets/LoadingBar.h"
#include "kite/widgets/Text.h"
#include "kite/widgets/WidgetSearch.h"
#include "widgets/widget_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using namespace kite;
using namespace kite::ui;
using namespace kitestudio;

namespace {

class DocsExamplesTest : public test::WidgetSceneTest {
public:
    void SetUp() override
    {
        char tmpl[] = "/tmp/kite-docs-examples-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        writable = std::string(tmpl) + "/";
        FileUtils::destroyInstance();
        FileUtilsLinux::setBundleRoot(std::string(KITE_DOCS_EXAMPLES_DIR) + "/");
        FileUtilsLinux::setWritableDirectory(writable);
        WidgetSceneTest::SetUp();
    }

    void TearDown() override
    {
        ArmatureDataManager::destroyInstance();
        AnimationCache::destroyInstance();
        SpriteFrameCache::destroyInstance();
        WidgetSceneTest::TearDown();
        FileUtils::destroyInstance();
        FileUtilsLinux::setBundleRoot("");
        FileUtilsLinux::setWritableDirectory("");
        std::error_code ec;
        std::filesystem::remove_all(writable, ec);
    }

    std::string writable;
};

// Both generations give the same tree; images come from the layout's own
// folder. Without fonts/default.ttf in the bundle the newer reader's text
// logs the missing file and falls back to the default size 12, half the 24
// the file asks for.
TEST_F(DocsExamplesTest, LayoutsOfBothGenerations)
{
    for (const char* file : {"ui/older.json", "ui/newer.json"}) {
        SCOPED_TRACE(file);
        Widget* root = GUIReader::getInstance()->widgetFromJsonFile(file);
        ASSERT_NE(root, nullptr);
        scene->addChild(root);
        auto* box = dynamic_cast<ImageView*>(Helper::seekWidgetByName(root, "box"));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->getContentSize().width, 8.0f);
        EXPECT_EQ(box->getTag(), 1);
        auto* ok = dynamic_cast<Button*>(Helper::seekWidgetByName(root, "ok"));
        ASSERT_NE(ok, nullptr);
        EXPECT_EQ(ok->getTitleText(), "OK");
        auto* title = dynamic_cast<Text*>(Helper::seekWidgetByName(root, "title"));
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->getString(), "Hello");
        frame();
        const bool newer = std::string(file) == "ui/newer.json";
        const std::vector<std::string> missingFont{
            "Get data from file( fonts/default.ttf ) failed!",
            "FontFreeType: fonts/default.ttf: the font file is missing, empty or unreadable\n"};
        EXPECT_EQ(errors(), newer ? missingFont : std::vector<std::string>{});
    }
    auto* bar = dynamic_cast<LoadingBar*>(
        Helper::seekWidgetByName(static_cast<Widget*>(scene->getChildren().back()), "progress"));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->getPercent(), 40.0f);
    auto* title = dynamic_cast<Text*>(
        Helper::seekWidgetByName(static_cast<Widget*>(scene->getChildren().back()), "title"));
    auto* label = dynamic_cast<Label*>(title->getVirtualRenderer());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getSystemFontSize(), 12.0f);
}

// The armature's sheet comes from "config_file_path"; a skew of kX = a,
// kY = -a on the arm's last key frame turns it by a radians: on the way
// there both skews stay opposite (a rotation, no shear) and grow.
TEST_F(DocsExamplesTest, ArmaturePlaysItsMovement)
{
    ArmatureDataManager::getInstance()->addArmatureFileInfo("armature/hero.json");
    ASSERT_NE(SpriteFrameCache::getInstance()->getSpriteFrameByName("arm.png"), nullptr);
    Armature* armature = Armature::create("hero");
    ASSERT_NE(armature, nullptr);
    Bone* arm = armature->getBone("arm");
    ASSERT_NE(arm, nullptr);
    EXPECT_EQ(arm->getParentBone(), armature->getBone("body"));
    armature->getAnimation()->play("wave");
    float previous = 0.0f;
    for (int i = 0; i < 8; ++i) {
        armature->update(1.0f / 60.0f);
        const BaseData* world = arm->getWorldInfo();
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(world->skewY, -world->skewX);
        EXPECT_GT(world->skewX, previous);
        EXPECT_LT(world->skewX, 1.5708f);
        previous = world->skewX;
    }
    EXPECT_EQ(errors(), std::vector<std::string>{});
}

// A texture named beside the list, and one embedded in it; both emit.
TEST_F(DocsExamplesTest, ParticleListsGiveEmittersWithTextures)
{
    struct Case {
        const char* file;
        ParticleSystem::Mode mode;
        int textureWidth;
    };
    for (const Case& c : {Case{"particles/sparks.plist", ParticleSystem::Mode::GRAVITY, 4},
                          Case{"particles/ring.plist", ParticleSystem::Mode::RADIUS, 2}}) {
        SCOPED_TRACE(c.file);
        ParticleSystemQuad* emitter = ParticleSystemQuad::create(c.file);
        ASSERT_NE(emitter, nullptr);
        EXPECT_EQ(emitter->getEmitterMode(), c.mode);
        ASSERT_NE(emitter->getTexture(), nullptr);
        EXPECT_EQ(emitter->getTexture()->getPixelsWide(), c.textureWidth);
        scene->addChild(emitter);
        for (int i = 0; i < 10; ++i) {
            frame();
        }
        EXPECT_GT(emitter->getParticleCount(), 0);
    }
    EXPECT_EQ(errors(), std::vector<std::string>{});
}

// The text and the binary description of one font read alike.
TEST_F(DocsExamplesTest, BitmapFontsInBothForms)
{
    for (const char* file : {"fonts/digits.fnt", "fonts/digits-binary.fnt"}) {
        SCOPED_TRACE(file);
        BMFontConfiguration* config = BMFontConfiguration::create(FileUtils::getInstance()->fullPathForFilename(file));
        ASSERT_NE(config, nullptr);
        EXPECT_EQ(config->getCommonHeight(), 8);
        ASSERT_NE(config->getDefinition('1'), nullptr);
        EXPECT_EQ(config->getDefinition('1')->rect.origin.x, 8.0f);
        EXPECT_EQ(config->getDefinition('1')->xAdvance, 9);
        EXPECT_EQ(config->getKerningAmount('1', '0'), -1);
        EXPECT_EQ(std::filesystem::path(config->getAtlasName()).filename(), "digits.png");
        Label* label = Label::createWithBMFont(file, "0110");
        ASSERT_NE(label, nullptr);
        scene->addChild(label);
        frame();
        EXPECT_GT(label->getContentSize().width, 0.0f);
    }
    EXPECT_EQ(errors(), std::vector<std::string>{});
}

// The animation list loads its sheet, then its frames with their delays.
TEST_F(DocsExamplesTest, SpriteSheetAndAnimationList)
{
    AnimationCache::getInstance()->addAnimations("sheets/animations.plist");
    SpriteFrame* green = SpriteFrameCache::getInstance()->getSpriteFrameByName("green.png");
    ASSERT_NE(green, nullptr);
    EXPECT_EQ(green->getRect().origin.x, 8.0f);
    Animation* blink = AnimationCache::getInstance()->getAnimation("blink");
    ASSERT_NE(blink, nullptr);
    ASSERT_EQ(blink->getFrames().size(), 2);
    EXPECT_EQ(blink->getFrames().at(1)->getSpriteFrame(), green);
    EXPECT_EQ(blink->getFrames().at(1)->getDelayUnits(), 2.0f);
    EXPECT_EQ(blink->getFrames().at(1)->getUserInfo().at("sound").asString(), "beep");
    EXPECT_FLOAT_EQ(blink->getDelayPerUnit(), 0.1f);
    EXPECT_EQ(blink->getLoops(), 1u);
    EXPECT_TRUE(blink->getRestoreOriginalFrame());
    EXPECT_EQ(errors(), std::vector<std::string>{});
}

} // namespace
