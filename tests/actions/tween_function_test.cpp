/*
 * Runs the tween curves through one table at five times within a tolerance, then pins exact
 * results at the ends, at branch points and outside 0 to 1. Curves with further parameters are
 * wrapped in lambdas, so the table holds each one as a plain float to float call. The table is the
 * only thing shared; it is built on first use and never changed, so the tests can run in any
 * order.
 */
#include "kite/actions/TweenFunction.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace kite;

namespace {

// Each curve at t = 0, 0.25, 0.5, 0.75 and 1, the expected values worked out
// from the curve's formula in exact arithmetic (to 9 digits).
struct CurveCase {
    // Shown when a value is off; it carries the extra parameter, which the lambda hides.
    std::string name;
    std::function<float(float)> curve;
    // Held in double so that the expected digits are not themselves rounded to float; entry i
    // belongs to the i-th time of the test loop.
    std::array<double, 5> expected;
};

const std::vector<CurveCase>& curveCases()
{
    using namespace tweenfunc;
    // Many out rows mirror their in row as 1 - in(1 - t): quadraticOut at 0.25 is 1 - 0.5625 =
    // 0.4375. The exponential pair does not, because only the in curve subtracts 0.001: at 0.25 it
    // gives 2^-7.5 - 0.001 = 0.004524, while the out curve at 0.75 gives 1 - 2^-7.5 = 0.994476.
    static const std::vector<CurveCase> cases = {
        {"sineEaseIn", sineEaseIn, {0, 0.0761204675, 0.292893219, 0.617316568, 1}},
        {"sineEaseOut", sineEaseOut, {0, 0.382683432, 0.707106781, 0.923879533, 1}},
        {"sineEaseInOut", sineEaseInOut, {0, 0.146446609, 0.5, 0.853553391, 1}},
        {"quadraticIn", quadraticIn, {0, 0.0625, 0.25, 0.5625, 1}},
        {"quadraticOut", quadraticOut, {0, 0.4375, 0.75, 0.9375, 1}},
        {"quadraticInOut", quadraticInOut, {0, 0.125, 0.5, 0.875, 1}},
        {"cubicEaseIn", cubicEaseIn, {0, 0.015625, 0.125, 0.421875, 1}},
        {"cubicEaseOut", cubicEaseOut, {0, 0.578125, 0.875, 0.984375, 1}},
        {"cubicEaseInOut", cubicEaseInOut, {0, 0.0625, 0.5, 0.9375, 1}},
        {"quartEaseIn", quartEaseIn, {0, 0.00390625, 0.0625, 0.31640625, 1}},
        {"quartEaseOut", quartEaseOut, {0, 0.68359375, 0.9375, 0.99609375, 1}},
        {"quartEaseInOut", quartEaseInOut, {0, 0.03125, 0.5, 0.96875, 1}},
        {"quintEaseIn", quintEaseIn, {0, 0.0009765625, 0.03125, 0.237304688, 1}},
        {"quintEaseOut", quintEaseOut, {0, 0.762695312, 0.96875, 0.999023438, 1}},
        {"quintEaseInOut", quintEaseInOut, {0, 0.015625, 0.5, 0.984375, 1}},
        {"expoEaseIn", expoEaseIn, {0, 0.00452427173, 0.03025, 0.175776695, 0.999}},
        {"expoEaseOut", expoEaseOut, {0, 0.823223305, 0.96875, 0.994475728, 1}},
        {"expoEaseInOut", expoEaseInOut, {0.00048828125, 0.015625, 0.5, 0.984375, 0.999511719}},
        {"circEaseIn", circEaseIn, {0, 0.0317541634, 0.133974596, 0.338562172, 1}},
        {"circEaseOut", circEaseOut, {0, 0.661437828, 0.866025404, 0.968245837, 1}},
        {"circEaseInOut", circEaseInOut, {0, 0.0669872981, 0.5, 0.933012702, 1}},
        {"elasticEaseIn 0.3", [](float t) { return elasticEaseIn(t, 0.3f); },
         {0, -0.00552427173, -0.015625, 0.0883883476, 1}},
        {"elasticEaseOut 0.3", [](float t) { return elasticEaseOut(t, 0.3f); },
         {0, 0.911611652, 1.015625, 1.00552427, 1}},
        {"elasticEaseInOut 0.3", [](float t) { return elasticEaseInOut(t, 0.3f); },
         {0, -0.0078125, 0.5, 1.0078125, 1}},
        {"elasticEaseInOut 0 (as 0.45)", [](float t) { return elasticEaseInOut(t, 0.0f); },
         {0, 0.0119694444, 0.5, 0.988030556, 1}},
        {"backEaseIn", backEaseIn, {0, -0.0641365625, -0.0876975, 0.182590312, 1}},
        {"backEaseOut", backEaseOut, {0, 0.817409688, 1.0876975, 1.06413656, 1}},
        {"backEaseInOut", backEaseInOut, {0, -0.0996818375, 0.5, 1.09968184, 1}},
        {"bounceTime", bounceTime, {0, 0.47265625, 0.765625, 0.97265625, 1}},
        {"bounceEaseIn", bounceEaseIn, {0, 0.02734375, 0.234375, 0.52734375, 1}},
        {"bounceEaseOut", bounceEaseOut, {0, 0.47265625, 0.765625, 0.97265625, 1}},
        {"bounceEaseInOut", bounceEaseInOut, {0, 0.1171875, 0.5, 0.8828125, 1}},
        {"easeIn 2.5", [](float t) { return easeIn(t, 2.5f); }, {0, 0.03125, 0.176776695, 0.48713929, 1}},
        {"easeOut 2.5", [](float t) { return easeOut(t, 2.5f); }, {0, 0.574349177, 0.757858283, 0.891301229, 1}},
        {"easeInOut 3", [](float t) { return easeInOut(t, 3.0f); }, {0, 0.0625, 0.5, 0.9375, 1}},
        {"bezierat 0 0.2 0.9 1", [](float t) { return bezieratFunction(0, 0.2f, 0.9f, 1, t); },
         {0, 0.2265625, 0.5375, 0.8296875, 1}},
    };
    return cases;
}

TEST(TweenFunction, EveryCurveAtFivePoints)
{
    // Quarters are exact in binary, so the inputs add no rounding error of their own.
    const float times[5] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
    for (const CurveCase& c : curveCases()) {
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(c.name + " at " + std::to_string(times[i]));
            // Single precision: a few units in the last place of the result.
            EXPECT_NEAR(c.curve(times[i]), c.expected[i], 2e-6);
        }
    }
}

// EXPECT_EQ compares floats exactly here, so even reordering a curve's arithmetic can fail this
// test while the table still passes.
TEST(TweenFunction, EndPointsAndBranchesAsWritten)
{
    using namespace tweenfunc;
    // The exponential curves: the in curve ends a thousandth short of 1, the
    // in-out curve has no end-point cases at all.
    EXPECT_EQ(expoEaseIn(1.0f), 0.99900001f);
    // Needs a case of its own: the formula would give 2^-10 - 0.001, slightly below zero.
    EXPECT_EQ(expoEaseIn(0.0f), 0.0f);
    EXPECT_EQ(expoEaseOut(1.0f), 1.0f);
    // Half of 2^-10, a power of two and so exact in a float; the value at 1 is the same distance
    // below 1.
    EXPECT_EQ(expoEaseInOut(0.0f), 0.00048828125f);
    EXPECT_EQ(expoEaseInOut(1.0f), 0.99951171875f);
    // Exactly 0.5 takes the second branch of every in-out curve.
    EXPECT_EQ(cubicEaseInOut(0.5f), 0.5f);
    EXPECT_EQ(quartEaseInOut(0.5f), 0.5f);
    EXPECT_EQ(quintEaseInOut(0.5f), 0.5f);
    // The second half is bounceTime(2t - 1) / 2 + 0.5, so this is exact only while bounceTime(0)
    // is exactly 0.
    EXPECT_EQ(bounceEaseInOut(0.5f), 0.5f);
    EXPECT_EQ(bounceTime(0.0f), 0.0f);
    EXPECT_EQ(bounceTime(1.0f), 1.0f);
    // The elastic curves give back exactly 0 and 1.
    for (float t : {0.0f, 1.0f}) {
        EXPECT_EQ(elasticEaseIn(t, 0.3f), t);
        EXPECT_EQ(elasticEaseOut(t, 0.3f), t);
        EXPECT_EQ(elasticEaseInOut(t, 0.0f), t);
    }
    // 0.45000002f is what 0.3f * 1.5f gives; 0.45f is the next float below it and could change the
    // result.
    EXPECT_EQ(elasticEaseInOut(0.3f, 0.0f), elasticEaseInOut(0.3f, 0.45000002f));
    // The back curves overshoot between their ends.
    EXPECT_EQ(backEaseIn(1.0f), 1.0f);
    EXPECT_EQ(backEaseOut(0.0f), 0.0f);
    // 0.3 and 0.7 mirror each other: both results lie about 0.08 beyond their end.
    EXPECT_LT(backEaseIn(0.3f), 0.0f);
    EXPECT_GT(backEaseOut(0.7f), 1.0f);
    // Nothing is clamped.
    EXPECT_EQ(quadraticIn(2.0f), 4.0f);
    // Squaring drops the sign, so a time before the start gives the same value as the end.
    EXPECT_EQ(quadraticIn(-1.0f), 1.0f);
}

// The times leave out 0 and 1, where the curves' exact end values would say little about the
// period.
TEST(TweenFunction, ElasticPeriodZeroIsFinite)
{
    using namespace tweenfunc;
    // A period of 0 would divide by zero; each curve eases as with its
    // ease's default period instead.
    for (float t : {0.1f, 0.25f, 0.5f, 0.9f}) {
        SCOPED_TRACE(t);
        // Checked apart from the comparisons below, since two equal infinities would pass
        // EXPECT_EQ.
        EXPECT_TRUE(std::isfinite(elasticEaseIn(t, 0.0f)));
        EXPECT_TRUE(std::isfinite(elasticEaseOut(t, 0.0f)));
        EXPECT_TRUE(std::isfinite(elasticEaseInOut(t, 0.0f)));
        // The in and out curves fall back to 0.3; the in-out curve's fallback is compared in the
        // test before this one.
        EXPECT_EQ(elasticEaseIn(t, 0.0f), elasticEaseIn(t, 0.3f));
        EXPECT_EQ(elasticEaseOut(t, 0.0f), elasticEaseOut(t, 0.3f));
    }
}

} // namespace
