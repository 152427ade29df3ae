// The armature data model: recycling pools, pose arithmetic, copies and the
// containers' rules; the transform utilities.
#include "kite/editor-content/ArmatureDataModel.h"
#include "kite/editor-content/TransformUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

using namespace kitestudio;

namespace {

// A released object's block is reused by the next object of its class, which
// has every default again.
TEST(ArmatureDataPool, RecycledObjectsStartFromTheirDefaults)
{
    FrameData* frame = FrameData::createFromPool();
    // createFromPool hands the caller one reference, which is why the single release below is
    // enough to end the frame and send its block back.
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->getReferenceCount(), 1u);
    frame->frameIndex = 9;
    frame->easingParamCount = 2;
    // The array is handed over to the frame: nothing in this test deletes it, and the reused frame
    // must come back with a null pointer and a count of zero.
    frame->easingParams = new float[2]{1.0f, 2.0f};
    frame->x = 5.0f;
    frame->blendFunc = {1, 1};
    // Read while the frame is still alive, so its own block is not in the count and the release
    // must raise it by exactly one.
    const size_t before = FrameData::pooledBlockCount();
    void* block = frame;
    frame->release();

    BoneData* bone = BoneData::createFromPool();
    bone->name = "b";
    bone->addDisplayData(SpriteDisplayData::createFromPool());
    // The display data now has two references, the creator's and the list's. Dropping the
    // creator's leaves the bone as the sole holder, so the display data ends when the bone does.
    bone->getDisplayData(0)->release();  // the list holds it now
    void* boneBlock = bone;
    bone->release();

#if !KITE_NO_POOLS
    EXPECT_EQ(FrameData::pooledBlockCount(), before + 1);
#endif
    FrameData* again = FrameData::createFromPool();
    BoneData* boneAgain = BoneData::createFromPool();
#if !KITE_NO_POOLS
    // The address is compared only if the frame pool was empty beforehand: the released block is
    // then the only one it can hand out. With older blocks waiting, a different one could come
    // back and still be correct.
    if (before == 0) {
        EXPECT_EQ(static_cast<void*>(again), block);
        EXPECT_EQ(static_cast<void*>(boneAgain), boneBlock);
    }
#endif
    (void)block;
    (void)before;
    (void)boneBlock;
    EXPECT_EQ(again->frameIndex, 0);
    EXPECT_EQ(again->easingParamCount, 0);
    EXPECT_EQ(again->easingParams, nullptr);
    EXPECT_FLOAT_EQ(again->x, 0.0f);
    EXPECT_EQ(again->blendFunc.src, 770u);
    EXPECT_EQ(again->blendFunc.dst, 771u);
    EXPECT_EQ(again->duration, 1);
    EXPECT_TRUE(again->isTween);
    EXPECT_TRUE(boneAgain->displayDataList.empty());
    EXPECT_TRUE(boneAgain->name.empty());
    again->release();
    boneAgain->release();
}

// Each kind of display has its own pool and type; a derived object goes back
// to its own class's pool.
TEST(ArmatureDataPool, EveryClassKeepsItsOwnPool)
{
    DisplayData* plain = DisplayData::createFromPool();
    SpriteDisplayData* sprite = SpriteDisplayData::createFromPool();
    ArmatureDisplayData* armature = ArmatureDisplayData::createFromPool();
    ParticleDisplayData* particle = ParticleDisplayData::createFromPool();
    EXPECT_EQ(plain->displayType, 3);
    EXPECT_EQ(sprite->displayType, 0);
    EXPECT_EQ(armature->displayType, 1);
    EXPECT_EQ(particle->displayType, 2);
    // Both baselines are taken while the sprite and the plain display are alive, so the counts
    // move only through the release that follows.
    const size_t sprites = SpriteDisplayData::pooledBlockCount();
    const size_t plains = DisplayData::pooledBlockCount();
    // Releasing through the base pointer must still find the sprite's own pool. If the block went
    // by the pointer's static type, the plain pool would grow and later hand out a block made for
    // another class.
    DisplayData* asBase = sprite;
    asBase->release();
#if !KITE_NO_POOLS
    EXPECT_EQ(SpriteDisplayData::pooledBlockCount(), sprites + 1);
    EXPECT_EQ(DisplayData::pooledBlockCount(), plains);
#endif
    (void)sprites;
    (void)plains;
    plain->release();
    armature->release();
    particle->release();
}

// Both threads create and release objects of the same classes at once.
TEST(ArmatureDataPool, TwoThreadsShareThePools)
{
    // In a round the frame goes from one reference to two when added, back to one at its own
    // release, and to zero when the bone lets go of its list. Both blocks therefore return to
    // their pools in every round, and the two threads keep competing for them.
    auto work = [] {
        for (int i = 0; i < 2000; ++i) {
            MovementBoneData* bone = MovementBoneData::createFromPool();
            FrameData* frame = FrameData::createFromPool();
            bone->addFrameData(frame);
            frame->release();
            bone->release();
        }
    };
    std::thread other(work);
    work();
    // The join comes before the last check, so the bone made afterwards is created with no other
    // thread at work. Its empty list shows that a reused bone brings no frames along.
    other.join();
    MovementBoneData* bone = MovementBoneData::createFromPool();
    EXPECT_TRUE(bone->frameList.empty());
    bone->release();
}

// One row of the table. The colour flags are set on the two inputs and on the result itself before
// the call, and limit is passed on as the third argument.
struct SubtractCase {
    const char* name;
    float fromSkewX, toSkewX;
    bool fromColor, toColor, selfColor;
    bool limit;
    float expectSkewX;
    bool expectColor;
};

TEST(ArmatureData, SubtractTakesDifferencesAndLimitsSkews)
{
    // With limiting, a skew difference beyond half a turn is brought back by a full one: 4 - 0
    // lies above pi and becomes about -2.283, and -4 becomes about 2.283. Without it the 4 stays.
    const SubtractCase cases[] = {
        {"limited upward", 0.0f, 4.0f, false, false, false, true, 4.0f - 6.2831855f, false},
        {"limited downward", 0.0f, -4.0f, false, false, false, true, -4.0f + 6.2831855f, false},
        {"unlimited", 0.0f, 4.0f, false, false, false, false, 4.0f, false},
        {"only the target has colour", 1.0f, 1.5f, false, true, false, false, 0.5f, true},
        {"only this one has colour", 0.0f, 0.0f, false, false, true, false, 0.0f, true},
    };
    for (const SubtractCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh objects for each row, since the expectations lean on the defaults: scaleY gives 3
        // - 1 = 2, and the untouched green channel gives 255 - 255 = 0.
        BaseData from;
        BaseData to;
        BaseData result;
        from.skewX = c.fromSkewX;
        to.skewX = c.toSkewX;
        from.hasColor = c.fromColor;
        to.hasColor = c.toColor;
        result.hasColor = c.selfColor;
        from.x = 1.0f;
        to.x = 4.0f;
        to.scaleY = 3.0f;
        to.a = 100;
        to.r = 50;
        // Neither input sets an order, so a subtracted zOrder would come out as 0. The 7 has to
        // survive because subtract leaves this field alone.
        result.zOrder = 7;
        result.subtract(&from, &to, c.limit);
        EXPECT_FLOAT_EQ(result.skewX, c.expectSkewX);
        EXPECT_FLOAT_EQ(result.x, 3.0f);
        EXPECT_FLOAT_EQ(result.scaleY, 2.0f);
        EXPECT_EQ(result.zOrder, 7);
        EXPECT_EQ(result.hasColor, c.expectColor);
        // Colour differences can be negative, here -155 and -205, so the channels must be signed
        // and wider than a byte. When no flag asks for colour they are 0.
        EXPECT_EQ(result.a, c.expectColor ? 100 - 255 : 0);
        EXPECT_EQ(result.r, c.expectColor ? 50 - 255 : 0);
        EXPECT_EQ(result.g, 0);
    }
}

TEST(ArmatureData, SubtractAddsTheTargetsWholeTurns)
{
    BaseData from;
    BaseData to;
    BaseData result;
    to.rotationTurns = 1.0f;
    to.skewX = 0.5f;
    // A whole turn counts with opposite signs in the two skews: skewX becomes 0.5 + 6.283 = 6.783
    // and skewY becomes 0 - 6.283. Limiting is off, so the full turn stays visible in the result.
    result.subtract(&from, &to, false);
    EXPECT_FLOAT_EQ(result.skewX, static_cast<float>(0.5 + 2.0 * 3.141592653589793));
    EXPECT_FLOAT_EQ(result.skewY, static_cast<float>(-2.0 * 3.141592653589793));
}

TEST(ArmatureData, ColourAccessorsKeepTheFlag)
{
    BaseData data;
    data.setColor(kite::Color4B(1, 2, 3, 4));
    EXPECT_FALSE(data.hasColor);
    EXPECT_EQ(data.a, 4);
    // The field itself can hold 300; the narrowing happens in getColor, which returns 44.
    data.r = 300;  // cut to a byte
    const kite::Color4B color = data.getColor();
    EXPECT_EQ(color.r, 300 - 256);
    EXPECT_EQ(color.g, 2);
    EXPECT_EQ(color.a, 4);
}

TEST(ArmatureData, FrameCopyKeepsTheTargetsFrameIndex)
{
    FrameData* source = FrameData::createFromPool();
    source->frameIndex = 12;
    // These values differ from the defaults (duration 1, isTween true, blend factors 770 and 771),
    // so a field that the copy forgot would show up below.
    source->duration = 5;
    source->displayIndex = 2;
    source->tweenEasing = -1;
    source->easingParamCount = 2;
    source->easingParams = new float[2]{0.25f, 0.75f};
    source->blendFunc = {1, 1};
    source->isTween = false;
    source->skewY = 1.5f;
    source->hasColor = true;

    FrameData* target = FrameData::createFromPool();
    target->frameIndex = 3;
    // The target already has a shorter array. The copy has to replace the array and its count
    // together, from one value to two, or later reads would run past the end.
    target->easingParamCount = 1;
    target->easingParams = new float[1]{9.0f};
    target->copy(source);
    EXPECT_EQ(target->frameIndex, 3);
    EXPECT_EQ(target->duration, 5);
    EXPECT_EQ(target->displayIndex, 2);
    EXPECT_EQ(target->tweenEasing, -1);
    ASSERT_EQ(target->easingParamCount, 2);
    // The copy must have an array of its own: the two frames are released separately, and a shared
    // pointer would tie both to the same memory.
    EXPECT_NE(target->easingParams, source->easingParams);
    EXPECT_FLOAT_EQ(target->easingParams[1], 0.75f);
    EXPECT_EQ(target->blendFunc.src, 1u);
    EXPECT_FALSE(target->isTween);
    EXPECT_FLOAT_EQ(target->skewY, 1.5f);
    EXPECT_TRUE(target->hasColor);

    // Source and target arrays are the same here, so a copy that dropped the old array before
    // reading the new one would lose both values.
    target->copy(target);  // copying itself changes nothing
    ASSERT_EQ(target->easingParamCount, 2);
    EXPECT_FLOAT_EQ(target->easingParams[0], 0.25f);

    // A plain pose copies only the pose; the frame's own fields stay.
    BaseData pose;
    pose.x = 8.0f;
    // The argument is a bare BaseData on the stack, so copy must not read any frame fields from
    // it; they lie outside the object.
    target->copy(&pose);
    EXPECT_FLOAT_EQ(target->x, 8.0f);
    EXPECT_EQ(target->easingParamCount, 2);
    source->release();
    target->release();
}

TEST(ArmatureData, DisplayCopyTakesTheSkinOnlyFromASprite)
{
    SpriteDisplayData* source = SpriteDisplayData::createFromPool();
    source->displayName = "a.png";
    source->skinData.x = 4.0f;
    SpriteDisplayData* target = SpriteDisplayData::createFromPool();
    target->copy(source);
    EXPECT_EQ(target->displayName, "a.png");
    EXPECT_FLOAT_EQ(target->skinData.x, 4.0f);

    ArmatureDisplayData* nested = ArmatureDisplayData::createFromPool();
    nested->displayName = "inner";
    target->copy(nested);
    EXPECT_EQ(target->displayName, "inner");
    // After this copy displayType describes what was copied, not the class of the object holding
    // it: the target is still a SpriteDisplayData. A cast chosen by displayType alone would be
    // wrong for it.
    EXPECT_EQ(target->displayType, 1);
    EXPECT_FLOAT_EQ(target->skinData.x, 4.0f);
    source->release();
    target->release();
    nested->release();
}

TEST(ArmatureData, ContainersStoreByNameAndIndex)
{
    AnimationData* animation = AnimationData::createFromPool();
    MovementData* first = MovementData::createFromPool();
    MovementData* second = MovementData::createFromPool();
    // Equal names are the point of the test: the map keeps one entry per name and the later one
    // wins, while movementNames gets an entry for every add. The two sizes can therefore differ,
    // here 1 and 2.
    first->name = second->name = "walk";
    animation->addMovement(first);
    animation->addMovement(second);
    EXPECT_EQ(animation->getMovementCount(), 1);
    EXPECT_EQ(animation->movementNames, (std::vector<std::string>{"walk", "walk"}));
    EXPECT_EQ(animation->getMovement("walk"), second);
    EXPECT_EQ(first->getReferenceCount(), 1u);  // released by the replacement
    EXPECT_EQ(animation->getMovement("run"), nullptr);

    MovementBoneData* bone = MovementBoneData::createFromPool();
    FrameData* frame = FrameData::createFromPool();
    bone->addFrameData(frame);
    EXPECT_EQ(bone->getFrameData(0), frame);
    // An index past the end or below zero gives null instead of reading outside the list.
    EXPECT_EQ(bone->getFrameData(1), nullptr);
    EXPECT_EQ(bone->getFrameData(-1), nullptr);

    ArmatureData* armature = ArmatureData::createFromPool();
    BoneData* a = BoneData::createFromPool();
    BoneData* b = BoneData::createFromPool();
    a->name = b->name = "arm";
    armature->addBoneData(a);
    armature->addBoneData(b);
    EXPECT_EQ(armature->boneDataByName.size(), 1);
    EXPECT_EQ(armature->getBoneData("arm"), b);
    EXPECT_EQ(armature->getBoneData("leg"), nullptr);
    EXPECT_FLOAT_EQ(armature->dataVersion, 0.1f);

    // The vector holds plain pointers and takes no references. Every object still has the one from
    // its creation, so a container that goes first cannot end an element released later in the
    // loop.
    for (kite::Ref* object : std::vector<kite::Ref*>{animation, first, second, bone, frame, armature, a, b}) {
        object->release();
    }
}

// ---- transform utilities ----------------------------------------------------------------

TEST(TransformUtils, PlainRotationTakesTheRotationBranch)
{
    BaseData node;
    // Opposite skews of equal size are a pure rotation. The scales differ so that a mix-up of the
    // axes shows: elements 0 and 1 carry scaleX, 4 and 5 carry scaleY, or about 1.755, -0.959,
    // 1.438 and 2.633.
    node.skewX = 0.5f;
    node.skewY = -0.5f;
    node.scaleX = 2.0f;
    node.scaleY = 3.0f;
    node.x = 7.0f;
    node.y = -2.0f;
    kite::Mat4 m;
    TransformUtils::nodeToMatrix(node, m);
    EXPECT_FLOAT_EQ(m.m[0], static_cast<float>(2.0 * std::cos(0.5)));
    EXPECT_FLOAT_EQ(m.m[1], static_cast<float>(-(2.0 * std::sin(0.5))));
    EXPECT_FLOAT_EQ(m.m[4], static_cast<float>(3.0 * std::sin(0.5)));
    EXPECT_FLOAT_EQ(m.m[5], static_cast<float>(3.0 * std::cos(0.5)));
    EXPECT_FLOAT_EQ(m.m[12], 7.0f);
    EXPECT_FLOAT_EQ(m.m[13], -2.0f);
    EXPECT_FLOAT_EQ(m.m[10], 1.0f);
    EXPECT_FLOAT_EQ(m.m[15], 1.0f);
}

TEST(TransformUtils, NoSkewGivesTheScaleMatrixWithTheTranslation)
{
    BaseData node;
    node.scaleX = 2.0f;
    node.scaleY = 0.5f;
    node.x = 3.0f;
    node.y = 4.0f;
    kite::Mat4 m;
    m.m[2] = 9.0f;  // overwritten: the matrix starts from the identity
    TransformUtils::nodeToMatrix(node, m);
    // The elements are stored column by column, so the translation is at 12 and 13, not at the
    // ends of the first two rows.
    const float expected[16] = {2, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 3, 4, 0, 1};
    for (int i = 0; i < 16; ++i) {
        EXPECT_FLOAT_EQ(m.m[i], expected[i]) << "element " << i;
    }
}

TEST(TransformUtils, SkewBranchAndItsDecomposition)
{
    BaseData node;
    // These skews are not opposites, so the matrix is no pure rotation and the other branch has to
    // build it.
    node.skewX = 0.3f;
    node.skewY = 0.1f;
    node.scaleX = 1.5f;
    node.scaleY = 0.8f;
    node.x = -5.0f;
    node.y = 6.0f;
    kite::Mat4 m;
    TransformUtils::nodeToMatrix(node, m);
    EXPECT_FLOAT_EQ(m.m[1], static_cast<float>(1.5 * std::sin(0.1)));

    BaseData back;
    back.zOrder = 4;
    // The way back is unambiguous because both scales are positive and the angles small; a matrix
    // cannot tell a negative scale from a half turn of skew. It holds no order either, so zOrder
    // keeps its 4.
    TransformUtils::matrixToNode(m, back);
    EXPECT_NEAR(back.x, -5.0f, 1e-5);
    EXPECT_NEAR(back.y, 6.0f, 1e-5);
    EXPECT_NEAR(back.scaleX, 1.5f, 1e-5);
    EXPECT_NEAR(back.scaleY, 0.8f, 1e-5);
    EXPECT_NEAR(back.skewY, 0.1f, 1e-5);
    EXPECT_NEAR(back.skewX, 0.3f, 1e-5);
    EXPECT_EQ(back.zOrder, 4);
}

TEST(TransformUtils, ConcatAndSubWorkFieldByField)
{
    BaseData target;
    BaseData source;
    source.x = 1.0f;
    source.y = 2.0f;
    source.skewX = 0.5f;
    source.skewY = 0.25f;
    source.scaleX = 2.0f;
    source.scaleY = 3.0f;
    source.zOrder = 9;
    // Scales are added, not multiplied: starting from the default of 1 they become 1 + 2 = 3 and 1
    // + 3 = 4. The source's order of 9 is not taken over.
    TransformUtils::nodeConcat(target, source);
    EXPECT_FLOAT_EQ(target.x, 1.0f);
    EXPECT_FLOAT_EQ(target.skewY, 0.25f);
    EXPECT_FLOAT_EQ(target.scaleX, 3.0f);
    EXPECT_FLOAT_EQ(target.scaleY, 4.0f);
    EXPECT_EQ(target.zOrder, 0);
    // The first subtraction undoes the concatenation and the second goes below the start: scaleX
    // runs 3, 1, -1 and x runs 1, 0, -1. Nothing is clamped at zero.
    TransformUtils::nodeSub(target, source);
    TransformUtils::nodeSub(target, source);
    EXPECT_FLOAT_EQ(target.x, -1.0f);
    EXPECT_FLOAT_EQ(target.skewX, -0.5f);
    EXPECT_FLOAT_EQ(target.scaleX, -1.0f);
}

} // namespace
