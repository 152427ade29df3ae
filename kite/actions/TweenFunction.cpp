/*
 * Maps an action's linear progress to eased progress, and evaluates a cubic Bezier polynomial. The
 * functions share constants but no changing state, so calls need no order. An in curve starts
 * slowly and an out curve ends slowly; the in-out curves join the two at progress 0.5, where both
 * halves must give 0.5 or the motion jumps. The bounce eases are built on bounceTime. Back and
 * elastic results leave the range 0 to 1, so a caller must accept values outside it.
 */
#include "kite/actions/TweenFunction.h"

#include <cmath>

namespace kite {
namespace tweenfunc {

namespace {
constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kElasticInOutDefault = 0.45000002f;  // one unit above the float nearest 0.45
constexpr float kElasticDefault = 0.3f;
} // namespace

// ---- sine ------------------------------------------------------------------------------

float sineEaseIn(float time)
{
    return 1.0f - cosf(time * kHalfPi);
}

float sineEaseOut(float time)
{
    return sinf(time * kHalfPi);
}

float sineEaseInOut(float time)
{
    // The cosine falls from 1 to -1 as time goes from 0 to 1, which this scales to 0 to 1.
    return -0.5f * (cosf(kPi * time) - 1.0f);
}

// ---- powers ----------------------------------------------------------------------------

float quadraticIn(float time)
{
    return time * time;
}

float quadraticOut(float time)
{
    // Equals 1 - (1 - time)^2: time 0.5 gives 0.75.
    return -(time * (time - 2.0f));
}

float quadraticInOut(float time)
{
    const float x = time * 2.0f;
    if (x < 1.0f) {
        return 0.5f * (x * x);
    }
    // Here u runs from 0 to 1, unlike the higher powers below, where it runs from -1 to 0. At time
    // 0.75, x is 1.5, u is 0.5 and the result 0.875.
    const float u = x - 1.0f;
    return -0.5f * (u * (u - 2.0f) - 1.0f);
}

float cubicEaseIn(float time)
{
    return time * time * time;
}

float cubicEaseOut(float time)
{
    const float u = time - 1.0f;
    // An odd power keeps the sign of u, so the cube rises from -1 to 0 and adding 1 is enough.
    return u * u * u + 1.0f;
}

float cubicEaseInOut(float time)
{
    const float x = time * 2.0f;
    if (x < 1.0f) {
        return 0.5f * (x * x * x);
    }
    // Over the second half u rises from -1 to 0, so the bracket below goes from 1 to 2 and the
    // result from 0.5 to 1.
    const float u = x - 2.0f;
    return 0.5f * (u * u * u + 2.0f);
}

float quartEaseIn(float time)
{
    return time * time * time * time;
}

float quartEaseOut(float time)
{
    const float u = time - 1.0f;
    // An even power loses the sign of u and falls from 1 to 0, hence the negation: time 0.5 gives
    // -(0.0625 - 1) = 0.9375.
    return -(u * u * u * u - 1.0f);
}

float quartEaseInOut(float time)
{
    const float x = time * 2.0f;
    if (x < 1.0f) {
        return 0.5f * (x * x * x * x);
    }
    const float u = x - 2.0f;
    return -0.5f * (u * u * u * u - 2.0f);
}

float quintEaseIn(float time)
{
    return time * time * time * time * time;
}

float quintEaseOut(float time)
{
    const float u = time - 1.0f;
    return u * u * u * u * u + 1.0f;
}

float quintEaseInOut(float time)
{
    const float x = time * 2.0f;
    if (x < 1.0f) {
        return 0.5f * (x * x * x * x * x);
    }
    const float u = x - 2.0f;
    return 0.5f * (u * u * u * u * u + 2.0f);
}

// ---- exponential -------------------------------------------------------------------------

float expoEaseIn(float time)
{
    // At 0 the power would still be 2^-10, about 0.00098, so the start is returned as an exact 0.
    return time == 0.0f ? 0.0f : exp2f(10.0f * (time - 1.0f)) - 0.001f;
}

float expoEaseOut(float time)
{
    // Without the test the end would stop at 1 - 2^-10, just short of 1.
    return time == 1.0f ? 1.0f : 1.0f - exp2f(-10.0f * time);
}

float expoEaseInOut(float time)
{
    const float x = time * 2.0f;
    if (x < 1.0f) {
        return 0.5f * exp2f(10.0f * (x - 1.0f));
    }
    return 0.5f * (2.0f - exp2f(-10.0f * (x - 1.0f)));
}

// ---- circle --------------------------------------------------------------------------------

float circEaseIn(float time)
{
    // Time must stay within -1 to 1; beyond that the root is of a negative number and gives NaN.
    // Time 0.6 gives 1 - 0.8 = 0.2.
    const float inside = 1.0f - time * time;
    return static_cast<float>(-(std::sqrt(static_cast<double>(inside)) - 1.0));
}

float circEaseOut(float time)
{
    const float u = time - 1.0f;
    return sqrtf(1.0f - u * u);
}

float circEaseInOut(float time)
{
    const float x = time * 2.0f;
    if (x < 1.0f) {
        const float inside = 1.0f - x * x;
        return static_cast<float>(-0.5 * (std::sqrt(static_cast<double>(inside)) - 1.0));
    }
    const float u = x - 2.0f;
    const float inside = 1.0f - u * u;
    return static_cast<float>(0.5 * (std::sqrt(static_cast<double>(inside)) + 1.0));
}

// ---- elastic ----------------------------------------------------------------------------------

float elasticEaseIn(float time, float period)
{
    // The damped sine leaves a small residue at the ends, so they are returned exactly.
    if (time == 0.0f || time == 1.0f) {
        return time;
    }
    // The period is a divisor below, so 0 must be replaced first.
    if (period == 0.0f) {
        period = kElasticDefault;
    }
    const float u = time - 1.0f;
    // The quarter-period shift puts the sine at its peak when u is 0, so the curve arrives at 1.
    return exp2f(10.0f * u) * sinf(((u - period * 0.25f) * (-kPi) * 2.0f) / period);
}

float elasticEaseOut(float time, float period)
{
    if (time == 0.0f || time == 1.0f) {
        return time;
    }
    if (period == 0.0f) {
        period = kElasticDefault;
    }
    return exp2f(-10.0f * time) * sinf(((time - period * 0.25f) * kPi * 2.0f) / period) + 1.0f;
}

float elasticEaseInOut(float time, float period)
{
    if (time == 0.0f || time == 1.0f) {
        return time;
    }
    const float u = time * 2.0f - 1.0f;
    if (period == 0.0f) {
        period = kElasticInOutDefault;
    }
    // At u = 0 this is -pi/2 for any nonzero period, its sine is -1, and both branches meet at
    // 0.5.
    const float a = ((u - period * 0.25f) * kPi * 2.0f) / period;
    if (u < 0.0f) {
        return -0.5f * exp2f(10.0f * u) * sinf(a);
    }
    return exp2f(-10.0f * u) * sinf(a) * 0.5f + 1.0f;
}

// ---- back ---------------------------------------------------------------------------------------

float backEaseIn(float time)
{
    // The two constants differ by 1, so the curve ends at 1. It is negative until time passes
    // about 0.63: time 0.5 gives about -0.088.
    return (time * time) * (2.70158f * time - 1.70158f);
}

float backEaseOut(float time)
{
    const float u = time - 1.0f;
    return (u * u) * (2.70158f * u + 1.70158f) + 1.0f;
}

float backEaseInOut(float time)
{
    const float x = time * 2.0f;
    if (x < 1.0f) {
        // These constants also differ by 1, so x = 1 gives 0.5 from either branch.
        return 0.5f * (x * x) * (3.5949094f * x - 2.5949094f);
    }
    const float u = x - 2.0f;
    return 0.5f * (u * u) * (3.5949094f * u + 2.5949094f) + 1.0f;
}

// ---- bounce ---------------------------------------------------------------------------------------

float bounceTime(float time)
{
    // Thresholds 4/11, 8/11 and 10/11, compared in double precision.
    const double t = time;
    // Four parabolas share the factor 7.5625, which is (11/4)^2, so the first reaches 1 at 4/11.
    // The others are centred between their thresholds, or past the last one, and dip to 0.75,
    // 0.9375 and 0.984375. Factor, centres and offsets must change together or the pieces no
    // longer meet.
    if (t < 4.0 / 11.0) {
        return 7.5625f * time * time;
    }
    if (t < 8.0 / 11.0) {
        const float u = time - 0.54545456f;
        return 7.5625f * u * u + 0.75f;
    }
    if (t < 10.0 / 11.0) {
        const float u = time - 0.8181818f;
        return 7.5625f * u * u + 0.9375f;
    }
    const float u = time - 0.95454544f;
    return 7.5625f * u * u + 0.984375f;
}

float bounceEaseIn(float time)
{
    // Runs the bounce backwards and upside down: time 0.5 gives 1 - 0.765625 = 0.234375.
    return 1.0f - bounceTime(1.0f - time);
}

float bounceEaseOut(float time)
{
    return bounceTime(time);
}

float bounceEaseInOut(float time)
{
    if (time < 0.5f) {
        return 0.5f * (1.0f - bounceTime(1.0f - time * 2.0f));
    }
    return 0.5f * bounceTime(time * 2.0f - 1.0f) + 0.5f;
}

// ---- rate ---------------------------------------------------------------------------------------------

float easeIn(float time, float rate)
{
    return powf(time, rate);
}

float easeOut(float time, float rate)
{
    // Undoes easeIn at the same rate: with rate 2, easeIn takes 0.5 to 0.25 and this takes 0.25
    // back to 0.5. Rate must not be 0.
    return powf(time, 1.0f / rate);
}

float easeInOut(float time, float rate)
{
    const float x = time * 2.0f;
    if (x < 1.0f) {
        return 0.5f * powf(x, rate);
    }
    // Mirrors the first half: time 0.75 at rate 2 gives 1 - 0.5 * 0.25 = 0.875.
    return 1.0f - 0.5f * powf(2.0f - x, rate);
}

// ---- Bezier ---------------------------------------------------------------------------------------------

float bezieratFunction(float a, float b, float c, float d, float t)
{
    const float u = 1.0f - t;
    // The four weights sum to 1; t = 0 gives a, t = 1 gives d, and t = 0.5 weighs them 1/8, 3/8,
    // 3/8, 1/8.
    return a * powf(u, 3.0f) + 3.0f * b * t * u * u + 3.0f * c * t * t * u + d * powf(t, 3.0f);
}

} // namespace tweenfunc
} // namespace kite
