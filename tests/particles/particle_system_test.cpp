// The particle emitter without drawing: emission counts against the rate,
// the duration and the capacity; particle motion in both modes after fixed
// steps with a known random source; which values draw random numbers;
// colour clamping, mirrored motion, position types, reset, auto-removal and
// growing the capacity.

#include "kite/foundation/Log.h"
#include "kite/foundation/Ref.h"
#include "kite/scene/Node.h"
#include "kite/particles/ParticleSystem.h"
#include "support/TestLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace kite;

namespace {

// r = 2 * (value * 2^-31) - 1: 0x60000000 gives exactly 0.5.
int constantHalf()
{
    return 0x60000000;
}

int g_draws = 0;
int countingHalf()
{
    ++g_draws;
    return 0x60000000;
}

std::minstd_rand g_rng;
int seeded()
{
    return static_cast<int>(g_rng() & 0x7fffffff);
}

class ParticleSystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ParticleSystem::setRandomSource(constantHalf);
        cpp_log_take();
    }
    void TearDown() override
    {
        ParticleSystem::setRandomSource(nullptr);
        PoolManager::getInstance()->getCurrentPool()->clear();
    }

    // A gravity-mode emitter of n particles living `life` seconds, emitting
    // `rate` a second, with no variances.
    static ParticleSystem* emitter(int n, float rate, float life)
    {
        ParticleSystem* s = ParticleSystem::createWithTotalParticles(n);
        s->setEmissionRate(rate);
        s->setLife(life);
        s->setDuration(ParticleSystem::DURATION_INFINITY);
        s->setStartColor(Color4F(1, 1, 1, 1));
        s->setEndColor(Color4F(1, 1, 1, 1));
        s->setStartSize(4);
        s->setEndSize(4);
        return s;
    }

    test::TestLoop loop;
};

TEST_F(ParticleSystemTest, EmissionFollowsTheRateTheCapacityAndTheDuration)
{
    // 8 a second: one each 0.125 s, counted only once the counter passes it
    // (binary fractions, so no rounding decides a count).
    ParticleSystem* s = emitter(25, 8, 100);
    std::vector<int> counts;
    for (int i = 0; i < 6; ++i) {
        s->update(0.25f);
        counts.push_back(s->getParticleCount());
    }
    EXPECT_EQ(counts, (std::vector<int>{1, 3, 5, 7, 9, 11}));
    EXPECT_TRUE(s->isActive());

    // Full: nothing more, and the counter stops growing.
    for (int i = 0; i < 10; ++i) {
        s->update(0.25f);
    }
    EXPECT_EQ(s->getParticleCount(), 25);
    EXPECT_TRUE(s->isFull());
    const float counter = s->getEmitCounter();
    s->update(0.25f);
    EXPECT_EQ(s->getEmitCounter(), counter);

    // Duration 0 stops on the first frame with time, after that frame's emission.
    ParticleSystem* brief = emitter(25, 10, 100);
    brief->setDuration(0);
    brief->update(0);
    EXPECT_TRUE(brief->isActive());
    brief->update(0.35f);
    EXPECT_FALSE(brief->isActive());
    EXPECT_EQ(brief->getParticleCount(), 3);
    EXPECT_EQ(brief->getElapsed(), 0.0f);
    EXPECT_EQ(brief->getEmitCounter(), 0.0f);
    brief->update(1);
    EXPECT_EQ(brief->getParticleCount(), 3);

    // A rate of 0 emits nothing and never reaches the duration test.
    ParticleSystem* idle = emitter(25, 0, 100);
    idle->setDuration(0.1f);
    idle->update(1);
    EXPECT_EQ(idle->getParticleCount(), 0);
    EXPECT_TRUE(idle->isActive());
    EXPECT_EQ(idle->getElapsed(), 0.0f);
}

TEST_F(ParticleSystemTest, GravityAndRadiusMotionAfterFixedSteps)
{
    // Every variance draws r = 0.5. One particle, launched upwards at
    // 10 + 4 * 0.5 = 12 points a second, pulled down at 10.
    ParticleSystem* g = emitter(1, 10, 10);
    g->setAngle(90);
    g->setSpeed(10);
    g->setSpeedVar(4);
    g->setGravity(Vec2(0, -10));
    g->setSourcePosition(Vec2(5, 0));
    g->setPosVar(Vec2(2, 0));  // starts at x = 6
    g->update(0.5f);
    ASSERT_EQ(g->getParticleCount(), 1);
    const tParticle& p = g->getParticles()[0];
    EXPECT_FLOAT_EQ(p.timeToLive, 9.5f);
    EXPECT_NEAR(p.modeA.dir.y, 7.0f, 1e-5);
    EXPECT_NEAR(p.pos.x, 6.0f, 1e-5);
    EXPECT_NEAR(p.pos.y, 3.5f, 1e-5);
    g->update(0.5f);
    EXPECT_NEAR(p.pos.y, 3.5f + 2.0f * 0.5f, 1e-5);

    // The same with the vertical motion mirrored.
    ParticleSystem* flipped = emitter(1, 10, 10);
    flipped->setAngle(90);
    flipped->setSpeed(10);
    flipped->setSpeedVar(4);
    flipped->setGravity(Vec2(0, -10));
    flipped->setYCoordFlipped(-1);
    flipped->update(0.5f);
    EXPECT_NEAR(flipped->getParticles()[0].pos.y, -3.5f, 1e-5);

    // Radius mode: 100 points out, a quarter turn a second (90 + 0.5 * 20).
    for (int flip : {1, -1}) {
        ParticleSystem* r = emitter(1, 10, 10);
        r->setEmitterMode(ParticleSystem::Mode::RADIUS);
        r->setStartRadius(100);
        r->setEndRadius(ParticleSystem::START_RADIUS_EQUAL_TO_END_RADIUS);
        r->setRotatePerSecond(80);
        r->setRotatePerSecondVar(20);
        r->setYCoordFlipped(flip);
        r->update(1);
        const tParticle& q = r->getParticles()[0];
        EXPECT_NEAR(q.modeB.angle, 3.14159265f / 2, 1e-5);
        EXPECT_NEAR(q.pos.x, 0.0f, 1e-3);
        EXPECT_NEAR(q.pos.y, -100.0f * flip, 1e-3);
        EXPECT_EQ(q.modeB.deltaRadius, 0.0f);
    }
}

TEST_F(ParticleSystemTest, ASeededSourceRepeatsItsParticles)
{
    auto run = [](unsigned seed) {
        g_rng.seed(seed);
        ParticleSystem::setRandomSource(seeded);
        ParticleSystem* s = ParticleSystem::createWithTotalParticles(40);
        s->setEmissionRate(60);
        s->setLife(2);
        s->setLifeVar(1);
        s->setDuration(ParticleSystem::DURATION_INFINITY);
        s->setSpeed(50);
        s->setSpeedVar(20);
        s->setAngleVar(180);
        s->setPosVar(Vec2(10, 10));
        s->setTangentialAccel(5);
        s->setRadialAccelVar(3);
        for (int i = 0; i < 30; ++i) {
            s->update(1.0f / 30);
        }
        std::vector<float> out;
        for (int i = 0; i < s->getParticleCount(); ++i) {
            out.push_back(s->getParticles()[i].pos.x);
            out.push_back(s->getParticles()[i].pos.y);
        }
        return out;
    };
    const std::vector<float> a = run(7);
    EXPECT_EQ(a.size(), 2u * 40);
    EXPECT_EQ(run(7), a);
    EXPECT_NE(run(8), a);
}

TEST_F(ParticleSystemTest, WhichValuesDrawRandomNumbers)
{
    ParticleSystem::setRandomSource(countingHalf);
    auto drawsFor = [](ParticleSystem::Mode mode, float endSize, float endRadius) {
        ParticleSystem* s = ParticleSystem::createWithTotalParticles(1);
        s->setEmitterMode(mode);
        s->setEndSize(endSize);
        s->setEndRadius(endRadius);
        g_draws = 0;
        EXPECT_TRUE(s->addParticle());
        return g_draws;
    };
    // Life 1, position 2, colours 8, sizes 2, spins 2, angle 1, then three
    // of the mode's own.
    EXPECT_EQ(drawsFor(ParticleSystem::Mode::GRAVITY, 5, 0), 19);
    // A constant size draws nothing for its end...
    EXPECT_EQ(drawsFor(ParticleSystem::Mode::GRAVITY, -1, 0), 18);
    // ...while a constant radius still draws one.
    EXPECT_EQ(drawsFor(ParticleSystem::Mode::RADIUS, 5, 5), 19);
    EXPECT_EQ(drawsFor(ParticleSystem::Mode::RADIUS, 5, -1), 19);
}

TEST_F(ParticleSystemTest, ColoursAreClampedAtBirth)
{
    ParticleSystem* s = emitter(1, 10, 2);
    s->setStartColor(Color4F(1.5f, -0.2f, 0.25f, 1));
    s->setEndColor(Color4F(0, 2, 0.25f, 0));
    ASSERT_TRUE(s->addParticle());
    const tParticle& p = s->getParticles()[0];
    EXPECT_EQ(p.color.r, 1.0f);
    EXPECT_EQ(p.color.g, 0.0f);
    EXPECT_EQ(p.color.b, 0.25f);
    EXPECT_FLOAT_EQ(p.deltaColor.r, -0.5f);
    EXPECT_FLOAT_EQ(p.deltaColor.g, 0.5f);
    EXPECT_FLOAT_EQ(p.deltaColor.a, -0.5f);
}

// Records where the step hands each particle to the quad writer.
class CapturingSystem : public ParticleSystem {
public:
    static CapturingSystem* make()
    {
        auto* s = new CapturingSystem();
        s->initWithTotalParticles(1);
        s->autorelease();
        return s;
    }
    void updateQuadWithParticle(tParticle*, const Vec2& position) override { drawnAt.push_back(position); }
    std::vector<Vec2> drawnAt;
};

TEST_F(ParticleSystemTest, GroupedParticlesFollowTheNodeFreeOnesStayInTheWorld)
{
    for (auto type : {ParticleSystem::PositionType::FREE, ParticleSystem::PositionType::RELATIVE,
                      ParticleSystem::PositionType::GROUPED}) {
        CapturingSystem* s = CapturingSystem::make();
        s->setEmissionRate(10);
        s->setLife(10);
        s->setPositionType(type);
        s->update(0.2f);
        ASSERT_EQ(s->getParticleCount(), 1);
        s->setPosition(Vec2(30, 0));
        s->drawnAt.clear();
        s->update(0);
        ASSERT_EQ(s->drawnAt.size(), 1u);
        // Node space: a free or relative particle is drawn 30 points back, where
        // it was born; a grouped one moves with the node.
        EXPECT_EQ(s->drawnAt[0].x, type == ParticleSystem::PositionType::GROUPED ? 0.0f : -30.0f)
            << static_cast<int>(type);
    }
}

TEST_F(ParticleSystemTest, ResetKillsEveryParticleOnTheNextStep)
{
    ParticleSystem* s = emitter(10, 8, 100);
    s->setDuration(0.3f);
    s->update(0.5f);
    EXPECT_FALSE(s->isActive());
    ASSERT_EQ(s->getParticleCount(), 3);
    s->resetSystem();
    EXPECT_TRUE(s->isActive());
    EXPECT_EQ(s->getElapsed(), 0.0f);
    EXPECT_EQ(s->getParticleIdx(), 3);
    s->update(0);
    EXPECT_EQ(s->getParticleCount(), 0);
}

TEST_F(ParticleSystemTest, AutoRemovalWaitsUntilEmissionHasStopped)
{
    Node* parent = Node::create();
    parent->retain();
    // One particle of 0.1 s every 0.5 s: the system is empty between two.
    ParticleSystem* s = emitter(5, 2, 0.1f);
    s->setAutoRemoveOnFinish(true);
    parent->addChild(s);
    for (int i = 0; i < 6; ++i) {
        s->update(0.3f);
    }
    EXPECT_EQ(s->getParent(), parent);

    EXPECT_EQ(s->getParticleCount(), 0);
    ASSERT_TRUE(s->addParticle());
    s->stopSystem();
    s->retain();
    s->update(0.2f);  // the last one dies after the stop
    EXPECT_EQ(s->getParent(), nullptr);
    EXPECT_EQ(parent->getChildrenCount(), 0);
    s->release();
    parent->release();
}

TEST_F(ParticleSystemTest, RaisingTheCountGrowsTheArray)
{
    ParticleSystem* s = emitter(4, 1000, 100);
    s->update(0.1f);
    EXPECT_EQ(s->getParticleCount(), 4);
    s->setTotalParticles(64);
    EXPECT_EQ(s->getAllocatedParticles(), 64);
    for (int i = 0; i < 10; ++i) {
        s->update(0.1f);
    }
    EXPECT_EQ(s->getParticleCount(), 64);
    // Lowering keeps the array and the live count within the new total.
    s->setTotalParticles(8);
    EXPECT_EQ(s->getParticleCount(), 8);
    EXPECT_EQ(s->getAllocatedParticles(), 64);
    s->setTotalParticles(-3);
    EXPECT_EQ(s->getTotalParticles(), 8);
}

} // namespace
