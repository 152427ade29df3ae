// The ease actions: each hands its inner action the curve of its progress,
// and reverses into the class of its family around the reversed inner action.

#include "action_test_support.h"

#include "kite/actions/EaseActions.h"
#include "kite/actions/TransformActions.h"
#include "kite/actions/TweenFunction.h"

#include <cfloat>
#include <cmath>
#include <typeindex>

using namespace kite;
using namespace kite::testing;

namespace {

// Checks the eases against a table in which each row pairs a factory with the curve it must apply
// and the class its reverse must have. A probe stands inside the ease and records the progress it
// is handed, so the curve can be compared directly, without any node property in between. The same
// table serves the test of curves, clones and reverses and the test of refused reverses;
// parameters, stopping order and zero values have tests of their own.
struct EaseCase {
    const char* name;
    std::function<ActionEase*(ActionInterval*)> make;
    std::function<float(float)> curve;
    std::type_index reverseClass;
};

// Makes the factory for eases that are created from the inner action alone. For the elastic ones
// this leaves the period at its default, so their rows must name that default in the curve.
template <typename T>
std::function<ActionEase*(ActionInterval*)> plain()
{
    return [](ActionInterval* inner) { return T::create(inner); };
}

const std::vector<EaseCase>& easeCases()
{
    using namespace tweenfunc;
    // Built once and shared, which works because a row holds only functions and makes new actions
    // on each call. In the exponential, sine, elastic, bounce and back families In and Out swap on
    // reverse; elsewhere the class stays. EaseElasticInOut is given period 0 and is expected to
    // follow the curve of period 0.45000002.
    static const std::vector<EaseCase> cases = {
        {"EaseIn", [](ActionInterval* a) { return EaseIn::create(a, 2.5f); }, [](float t) { return easeIn(t, 2.5f); },
         typeid(EaseIn)},
        {"EaseOut", [](ActionInterval* a) { return EaseOut::create(a, 2.5f); }, [](float t) { return easeOut(t, 2.5f); },
         typeid(EaseOut)},
        {"EaseInOut", [](ActionInterval* a) { return EaseInOut::create(a, 3); }, [](float t) { return easeInOut(t, 3); },
         typeid(EaseInOut)},
        {"EaseExponentialIn", plain<EaseExponentialIn>(), expoEaseIn, typeid(EaseExponentialOut)},
        {"EaseExponentialOut", plain<EaseExponentialOut>(), expoEaseOut, typeid(EaseExponentialIn)},
        {"EaseExponentialInOut", plain<EaseExponentialInOut>(), expoEaseInOut, typeid(EaseExponentialInOut)},
        {"EaseSineIn", plain<EaseSineIn>(), sineEaseIn, typeid(EaseSineOut)},
        {"EaseSineOut", plain<EaseSineOut>(), sineEaseOut, typeid(EaseSineIn)},
        {"EaseSineInOut", plain<EaseSineInOut>(), sineEaseInOut, typeid(EaseSineInOut)},
        {"EaseElasticIn", plain<EaseElasticIn>(), [](float t) { return elasticEaseIn(t, 0.3f); },
         typeid(EaseElasticOut)},
        {"EaseElasticOut", [](ActionInterval* a) { return EaseElasticOut::create(a, 0.5f); },
         [](float t) { return elasticEaseOut(t, 0.5f); }, typeid(EaseElasticIn)},
        {"EaseElasticInOut", [](ActionInterval* a) { return EaseElasticInOut::create(a, 0); },
         [](float t) { return elasticEaseInOut(t, 0.45000002f); }, typeid(EaseElasticInOut)},
        {"EaseBounceIn", plain<EaseBounceIn>(), bounceEaseIn, typeid(EaseBounceOut)},
        {"EaseBounceOut", plain<EaseBounceOut>(), bounceEaseOut, typeid(EaseBounceIn)},
        {"EaseBounceInOut", plain<EaseBounceInOut>(), bounceEaseInOut, typeid(EaseBounceInOut)},
        {"EaseBackIn", plain<EaseBackIn>(), backEaseIn, typeid(EaseBackOut)},
        {"EaseBackOut", plain<EaseBackOut>(), backEaseOut, typeid(EaseBackIn)},
        {"EaseBackInOut", plain<EaseBackInOut>(), backEaseInOut, typeid(EaseBackInOut)},
        {"EaseBezierAction",
         [](ActionInterval* a) {
             EaseBezierAction* ease = EaseBezierAction::create(a);
             // The control values are set after creation. They are not symmetric, so a mixed-up
             // order would change the curve.
             ease->setBezierParamer(0, 0.2f, 0.9f, 1);
             return ease;
         },
         [](float t) { return bezieratFunction(0, 0.2f, 0.9f, 1, t); }, typeid(EaseBezierAction)},
        {"EaseQuadraticActionIn", plain<EaseQuadraticActionIn>(), quadraticIn, typeid(EaseQuadraticActionIn)},
        {"EaseQuadraticActionOut", plain<EaseQuadraticActionOut>(), quadraticOut, typeid(EaseQuadraticActionOut)},
        {"EaseQuadraticActionInOut", plain<EaseQuadraticActionInOut>(), quadraticInOut,
         typeid(EaseQuadraticActionInOut)},
        {"EaseQuarticActionIn", plain<EaseQuarticActionIn>(), quartEaseIn, typeid(EaseQuarticActionIn)},
        {"EaseQuarticActionOut", plain<EaseQuarticActionOut>(), quartEaseOut, typeid(EaseQuarticActionOut)},
        {"EaseQuarticActionInOut", plain<EaseQuarticActionInOut>(), quartEaseInOut, typeid(EaseQuarticActionInOut)},
        {"EaseQuinticActionIn", plain<EaseQuinticActionIn>(), quintEaseIn, typeid(EaseQuinticActionIn)},
        {"EaseQuinticActionOut", plain<EaseQuinticActionOut>(), quintEaseOut, typeid(EaseQuinticActionOut)},
        {"EaseQuinticActionInOut", plain<EaseQuinticActionInOut>(), quintEaseInOut, typeid(EaseQuinticActionInOut)},
        {"EaseCircleActionIn", plain<EaseCircleActionIn>(), circEaseIn, typeid(EaseCircleActionIn)},
        {"EaseCircleActionOut", plain<EaseCircleActionOut>(), circEaseOut, typeid(EaseCircleActionOut)},
        {"EaseCircleActionInOut", plain<EaseCircleActionInOut>(), circEaseInOut, typeid(EaseCircleActionInOut)},
        {"EaseCubicActionIn", plain<EaseCubicActionIn>(), cubicEaseIn, typeid(EaseCubicActionIn)},
        {"EaseCubicActionOut", plain<EaseCubicActionOut>(), cubicEaseOut, typeid(EaseCubicActionOut)},
        {"EaseCubicActionInOut", plain<EaseCubicActionInOut>(), cubicEaseInOut, typeid(EaseCubicActionInOut)},
    };
    return cases;
}

class EaseActions : public ActionFixture {};

// The probe lasts 2 s and is stepped by 0.5, so the ease passes through 0, 0.25, 0.5, 0.75 and 1.
// The comparison is exact: the inner action must get the curve's result as it is, even where a
// curve such as the back ease leaves the range from 0 to 1.
TEST_F(EaseActions, EveryEaseCurvesItsInnerAction)
{
    // Guards against a row being lost; the number has to change with the table.
    ASSERT_EQ(easeCases().size(), 34u);
    for (const EaseCase& c : easeCases()) {
        SCOPED_TRACE(c.name);
        Probe* inner = probe(2, "p");
        ActionEase* ease = c.make(inner);
        ASSERT_NE(ease, nullptr);
        EXPECT_EQ(ease->getDuration(), 2.0f);
        EXPECT_EQ(ease->getInnerAction(), inner);
        Node* node = held();
        run(ease, node);
        step(0.5f, 5);
        EXPECT_FALSE(running(node));
        const std::vector<float> expected = {c.curve(0), c.curve(0.25f), c.curve(0.5f), c.curve(0.75f), c.curve(1)};
        EXPECT_EQ(inner->values, expected);

        // The clone is the same class around a copy; the reverse is the
        // family's class around the reversed inner action.
        ActionEase* copy = ease->clone();
        // Dereferencing gives typeid the object's real class; the static type is ActionEase for
        // both.
        EXPECT_EQ(std::type_index(typeid(*copy)), std::type_index(typeid(*ease)));
        EXPECT_NE(copy->getInnerAction(), inner);
        ActionEase* back = ease->reverse();
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(std::type_index(typeid(*back)), c.reverseClass);
        auto* reversedInner = dynamic_cast<Probe*>(back->getInnerAction());
        ASSERT_NE(reversedInner, nullptr);
        // A probe's reverse carries its name with a tilde, so this proves that the inner action
        // was itself reversed and not just wrapped again.
        EXPECT_EQ(reversedInner->name(), "p~");
        journal.clear();
    }
}

TEST_F(EaseActions, Parameters)
{
    EaseIn* in = EaseIn::create(probe(1, "p"), 2);
    // EaseIn and EaseOut reverse into their own class with the inverse rate, 2 to 0.5 and 4 to
    // 0.25, while EaseInOut keeps its rate. A rate of 0 gives infinity by float division.
    EXPECT_EQ(static_cast<EaseIn*>(in->reverse())->getRate(), 0.5f);
    EXPECT_EQ(static_cast<EaseIn*>(in->clone())->getRate(), 2.0f);
    EXPECT_EQ(static_cast<EaseOut*>(EaseOut::create(probe(1, "p"), 4)->reverse())->getRate(), 0.25f);
    EXPECT_EQ(static_cast<EaseInOut*>(EaseInOut::create(probe(1, "p"), 3)->reverse())->getRate(), 3.0f);
    EXPECT_EQ(static_cast<EaseIn*>(EaseIn::create(probe(1, "p"), 0)->reverse())->getRate(), INFINITY);

    EXPECT_EQ(EaseElasticIn::create(probe(1, "p"))->getPeriod(), 0.3f);
    // The reverse of an elastic In is an Out, so the period is read through the base class they
    // share.
    EXPECT_EQ(static_cast<EaseElastic*>(EaseElasticIn::create(probe(1, "p"), 0.7f)->reverse())->getPeriod(), 0.7f);
    EXPECT_EQ(static_cast<EaseElastic*>(EaseElasticInOut::create(probe(1, "p"), 0.6f)->clone())->getPeriod(), 0.6f);

    // A rate changed while running applies from the next update.
    Probe* inner = probe(1, "p");
    EaseIn* live = EaseIn::create(inner, 2);
    Node* node = held();
    run(live, node);
    // At rate 2 the frames at 0 and 0.5 s give 0 and 0.5 squared = 0.25. The rate then becomes 3
    // and the frame at 0.75 s gives 0.75 cubed = 0.421875, with no correction for the earlier
    // part.
    step(0.5f, 2);
    live->setRate(3);
    step(0.25f);
    EXPECT_EQ(inner->values, (std::vector<float>{0, 0.25f, 0.421875f}));

    // The Bezier values: 0 until set, kept by clone, reversed in order by reverse.
    EaseBezierAction* bezier = EaseBezierAction::create(probe(1, "b"));
    // Cloned before the values are set, so it must stay at 0 throughout, whatever its original is
    // given afterwards.
    ActionEase* unset = bezier->clone();
    bezier->setBezierParamer(0, 0.2f, 0.9f, 1);
    ActionEase* copy = bezier->clone();
    ActionEase* reversed = bezier->reverse();
    // Each gets a node of its own, and the single step call below then moves all three through 0,
    // 0.5 and 1.
    for (ActionEase* made : {unset, copy, reversed}) {
        run(made, held());
    }
    step(0.5f, 3);
    auto valuesOf = [](ActionEase* ease) { return static_cast<Probe*>(ease->getInnerAction())->values; };
    auto curve = [](float a, float b, float c, float d) {
        return std::vector<float>{tweenfunc::bezieratFunction(a, b, c, d, 0), tweenfunc::bezieratFunction(a, b, c, d, 0.5f),
                                  tweenfunc::bezieratFunction(a, b, c, d, 1)};
    };
    EXPECT_EQ(valuesOf(unset), (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(valuesOf(copy), curve(0, 0.2f, 0.9f, 1));
    EXPECT_EQ(valuesOf(reversed), curve(1, 0.9f, 0.2f, 0));
}

// Reads the ease's target from inside the inner action's stop. It must still be the node at that
// moment and null afterwards; an ease that cleared its own target first would leave null in the
// variable.
TEST_F(EaseActions, StopsTheInnerActionFirst)
{
    Probe* inner = probe(1, "p");
    ActionEase* ease = EaseSineIn::create(inner);
    Node* target = nullptr;
    inner->onStop = [&] { target = ease->getTarget(); };
    Node* node = held();
    run(ease, node);
    step(0.5f, 3);
    EXPECT_EQ(target, node);
    EXPECT_EQ(ease->getTarget(), nullptr);
}

TEST_F(EaseActions, ZeroDurationAndRefusals)
{
    // A zero duration is raised to FLT_EPSILON, which keeps it usable as a divisor. This is no
    // refusal, so it adds nothing to the four errors counted below.
    EXPECT_EQ(EaseCubicActionIn::create(probe(0, "p"))->getDuration(), FLT_EPSILON);
    EXPECT_EQ(EaseCubicActionIn::create(nullptr), nullptr);
    EXPECT_EQ(EaseIn::create(nullptr, 2), nullptr);
    EXPECT_EQ(EaseElasticOut::create(nullptr), nullptr);
    EXPECT_EQ(EaseBezierAction::create(nullptr), nullptr);
    EXPECT_EQ(errorTexts().size(), 4u);

    // An inner action without a reverse: no ease is made, one error each.
    for (const EaseCase& c : easeCases()) {
        SCOPED_TRACE(c.name);
        // The last argument makes a probe that has no reverse. The ease itself is created
        // normally; only its reverse fails, and it must report that once, not once per layer.
        EXPECT_EQ(c.make(probe(1, "p", false))->reverse(), nullptr);
        EXPECT_EQ(errorTexts().size(), 1u);
    }
}

// The period acts as a divisor in an elastic curve, so 0 could spread infinity or NaN into the
// position. Every frame must stay finite, and the last must land exactly on 100.
TEST_F(EaseActions, ElasticEaseOfPeriodZeroMovesFinitely)
{
    Node* node = held();
    run(EaseElasticIn::create(MoveBy::create(1, Vec2(100, 0)), 0), node);
    for (int i = 0; i < 5; ++i) {
        step(0.25f);
        EXPECT_TRUE(std::isfinite(node->getPosition().x));
    }
    EXPECT_EQ(node->getPosition().x, 100.0f);
}

} // namespace
