// Scenes run by the director on the headless GL view: switching, pushing and
// popping scenes of colour layers and sprites, read back as pixels of the
// frames the director draws, with the life-cycle calls the scenes receive.

#include "kite/director/Director.h"
#include "kite/foundation/Log.h"
#include "kite/platform/FileUtilsLinux.h"
#include "kite/scene/Layer.h"
#include "kite/scene/Scene.h"
#include "kite/scene/Sprite.h"
#include "kite/view/GLView.h"

#include "support/HeadlessDirector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace kite;

namespace {

// A layer that writes its life-cycle calls into a journal.
class JournalLayer : public LayerColor {
public:
    static JournalLayer* create(const std::string& name, const Color4B& color, std::vector<std::string>* journal)
    {
        auto* layer = new JournalLayer(name, journal);
        layer->initWithColor(color);
        layer->autorelease();
        return layer;
    }
    void onEnter() override
    {
        _journal->push_back(_name + " enter");
        LayerColor::onEnter();
    }
    void onExit() override
    {
        _journal->push_back(_name + " exit");
        LayerColor::onExit();
    }

private:
    JournalLayer(std::string name, std::vector<std::string>* journal) : _name(std::move(name)), _journal(journal) {}
    std::string _name;
    std::vector<std::string>* _journal;
};

class SceneDirectorTest : public test::HeadlessDirectorTest {
protected:
    Scene* sceneOf(const std::string& name, const Color4B& color)
    {
        Scene* scene = Scene::create();
        scene->addChild(JournalLayer::create(name, color, &journal));
        return scene;
    }

    std::vector<std::string> journal;
};

using RGB = std::vector<uint8_t>;

TEST_F(SceneDirectorTest, ScenesAreWindowSizedAndSwitchAtTheNextFrame)
{
    Scene* red = sceneOf("red", Color4B(255, 0, 0, 255));
    EXPECT_TRUE(red->getContentSize().equals(Size(1136, 640)));
    director->runWithScene(red);
    frame();  // the first frame has a zero step and draws nothing
    frame();
    EXPECT_EQ(director->getRunningScene(), red);
    EXPECT_EQ(pixelAt(10, 10), (RGB{255, 0, 0}));
    EXPECT_EQ(pixelAt(1125, 630), (RGB{255, 0, 0}));

    // A scene of a blue layer and a white sprite replaces it at the next frame.
    Scene* blue = sceneOf("blue", Color4B(0, 0, 255, 255));
    Sprite* white = Sprite::create();
    white->setTextureRect(Rect(0, 0, 100, 100));
    white->setPosition(568, 320);
    blue->addChild(white);
    director->replaceScene(blue);
    EXPECT_EQ(director->getRunningScene(), red);
    frame();
    EXPECT_EQ(director->getRunningScene(), blue);
    EXPECT_EQ(pixelAt(10, 10), (RGB{0, 0, 255}));
    EXPECT_EQ(pixelAt(568, 320), (RGB{255, 255, 255}));
    EXPECT_EQ(journal, (std::vector<std::string>{"red enter", "red exit", "blue enter"}));

    // Pushed and popped: the blue scene shows again and was never left.
    journal.clear();
    director->pushScene(sceneOf("green", Color4B(0, 255, 0, 255)));
    frame();
    EXPECT_EQ(pixelAt(10, 10), (RGB{0, 255, 0}));
    director->popScene();
    frame();
    EXPECT_EQ(director->getRunningScene(), blue);
    EXPECT_EQ(pixelAt(10, 10), (RGB{0, 0, 255}));
    EXPECT_EQ(journal, (std::vector<std::string>{"blue exit", "green enter", "green exit", "blue enter"}));
}

} // namespace
