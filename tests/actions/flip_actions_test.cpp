// FlipX and FlipY on real sprites (which need the headless GL context).

#include "action_test_support.h"

#include "kite/actions/CompositeActions.h"
#include "kite/actions/InstantActions.h"
#include "kite/scene/Sprite.h"
#include "scene/scene_test_support.h"

using namespace kite;

namespace {

class FlipActions : public kite::test::SceneGLTest {};

TEST_F(FlipActions, SpritesFlipAndReversesGiveTheFlagBack)
{
    // The manager comes from new and is given up by the release at the end, while the created
    // sprite needs its own retain to stay usable through both halves of the test.
    auto* manager = new ActionManager();
    Sprite* sprite = Sprite::create();
    ASSERT_NE(sprite, nullptr);
    sprite->retain();
    cpp_log_take();

    // Reversing FlipY(true) twice carries true again, so this sequence must set both flags.
    manager->addAction(Sequence::create(FlipX::create(true), FlipY::create(true)->reverse()->reverse(), nullptr), sprite,
                       false);
    manager->update(0.1f);
    manager->update(0.1f);
    EXPECT_TRUE(sprite->isFlippedX());
    EXPECT_TRUE(sprite->isFlippedY());

    // Each reverse here is a flip to false, so the spawn clears what the sequence set.
    manager->addAction(Spawn::create(FlipX::create(true)->reverse(), FlipY::create(true)->reverse(), nullptr), sprite,
                       false);
    manager->update(0.1f);
    manager->update(0.1f);
    EXPECT_FALSE(sprite->isFlippedX());
    EXPECT_FALSE(sprite->isFlippedY());
    // A count of zero shows that the manager has dropped both finished composites.
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(sprite), 0);
    EXPECT_TRUE(kite::testing::errorTexts().empty());

    sprite->release();
    manager->release();
}

} // namespace
