#pragma once
// The tween curves: pure single-precision functions from an action's linear
// progress t to an eased progress. They clamp nothing: each evaluates its
// curve for whatever t it is given.

namespace kite {
namespace tweenfunc {

float sineEaseIn(float time);
float sineEaseOut(float time);
float sineEaseInOut(float time);

float quadraticIn(float time);
float quadraticOut(float time);
float quadraticInOut(float time);

float cubicEaseIn(float time);
float cubicEaseOut(float time);
float cubicEaseInOut(float time);

float quartEaseIn(float time);
float quartEaseOut(float time);
float quartEaseInOut(float time);

float quintEaseIn(float time);
float quintEaseOut(float time);
float quintEaseInOut(float time);

float expoEaseIn(float time);
float expoEaseOut(float time);
float expoEaseInOut(float time);

float circEaseIn(float time);
float circEaseOut(float time);
float circEaseInOut(float time);

// A period of 0 is taken as the default period of its ease: 0.3 for the in
// and out curves, 0.45 for the in-out curve.
float elasticEaseIn(float time, float period);
float elasticEaseOut(float time, float period);
float elasticEaseInOut(float time, float period);

float backEaseIn(float time);
float backEaseOut(float time);
float backEaseInOut(float time);

float bounceTime(float time);
float bounceEaseIn(float time);
float bounceEaseOut(float time);
float bounceEaseInOut(float time);

float easeIn(float time, float rate);
float easeOut(float time, float rate);
float easeInOut(float time, float rate);

// The cubic Bezier polynomial of a, b, c, d at t.
float bezieratFunction(float a, float b, float c, float d, float t);

} // namespace tweenfunc
} // namespace kite
