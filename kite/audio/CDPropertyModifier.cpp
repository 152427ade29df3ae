/*
 * Turns a progress value into a property value and writes it to an audio object. The owner calls
 * modify, which asks the interpolator for the value and hands it to the virtual setter of the
 * concrete fader, panner or pitch bender. Start and end values are kept both in the modifier and
 * in its interpolator, so they must be changed through the setters. A target of the wrong class
 * makes setters and stops do nothing and getters return 0.
 */
#include "kite/audio/CDPropertyModifier.h"

#include "kite/audio/CDAudioManager.h"
#include "kite/audio/CDSoundEngine.h"

#include <cmath>

namespace KiteAudio {

CDFloatInterpolator::CDFloatInterpolator(int type, float startVal, float endVal)
    : start(startVal), end(endVal), interpolationType(type)
{
}

float CDFloatInterpolator::interpolate(float t) const
{
    // Returns the exact end value, which the exponential curves only come close to. NaN also ends
    // here instead of spreading into the property.
    if (t >= 1.0f || std::isnan(t)) {
        return end;
    }
    switch (interpolationType) {
    case kCDInterpolationSCurve: {
        // The smoothstep polynomial, flat at both ends. At t = 0.25 it gives 0.0625 * 2.5 =
        // 0.15625, so a fade from 0 to 1 stands at about 0.16.
        double u = static_cast<double>(t) * t * (3.0 - 2.0 * t);
        return start + (end - start) * static_cast<float>(u);
    }
    case kCDInterpolationExponential:
        if (end > start) {
            // At t = 0 the formula below would give 2^-10 - 0.001, slightly under zero, so the
            // start is returned as it is.
            if (t == 0.0f) {
                return start;
            }
            // A rise starts slowly and speeds up: halfway, 2^-5 - 0.001 is about 0.03 of the
            // distance.
            return start + (end - start) * (std::pow(2.0f, 10.0f * (t - 1.0f)) - 0.001f);
        }
        // A fall drops quickly and then levels out: halfway, 1 - 2^-5 is about 0.97 of the
        // distance, so a fade from 1 to 0 is already near 0.03.
        return start + (end - start) * (1.0f - std::pow(2.0f, -10.0f * t));
    default:
        return start + (end - start) * t;
    }
}

CDPropertyModifier::CDPropertyModifier(kite::Ref* target, int interpolationType, float startVal, float endVal)
{
    _target = target;
    if (_target != nullptr) {
        // Keeps the target alive for as long as the modifier; the destructor gives this reference
        // back.
        _target->retain();
    }
    _startValue = startVal;
    _endValue = endVal;
    _interpolator = new CDFloatInterpolator(interpolationType, startVal, endVal);
    _stopTargetWhenComplete = false;
}

CDPropertyModifier::~CDPropertyModifier()
{
    if (_target != nullptr) {
        _target->release();
    }
    _interpolator->release();
}

void CDPropertyModifier::modify(float t)
{
    // NaN fails this comparison and so counts as finished, in line with the interpolator.
    if (t < 1.0f) {
        _setTargetProperty(_interpolator->interpolate(t));
    } else {
        _setTargetProperty(_endValue);
        if (_stopTargetWhenComplete) {
            _stopTarget();
        }
    }
}

void CDPropertyModifier::setStartValue(float value)
{
    _startValue = value;
    _interpolator->start = value;
}

void CDPropertyModifier::setEndValue(float value)
{
    _endValue = value;
    _interpolator->end = value;
}

void CDPropertyModifier::setInterpolationType(int type)
{
    _interpolator->interpolationType = type;
}

namespace {

template <class T>
T* as(kite::Ref* target)
{
    // Gives null for a null target as well as for one of another class, so callers need a single
    // test.
    return dynamic_cast<T*>(target);
}

} // namespace

void CDSoundSourceFader::_setTargetProperty(float value)
{
    if (auto* s = as<CDSoundSource>(_target)) {
        s->setGain(value);
    }
}
float CDSoundSourceFader::_getTargetProperty()
{
    auto* s = as<CDSoundSource>(_target);
    return s != nullptr ? s->gain() : 0.0f;
}
void CDSoundSourceFader::_stopTarget()
{
    if (auto* s = as<CDSoundSource>(_target)) {
        s->stop();
    }
}
const std::type_info& CDSoundSourceFader::_allowableType() const
{
    return typeid(CDSoundSource);
}

void CDSoundSourcePanner::_setTargetProperty(float value)
{
    if (auto* s = as<CDSoundSource>(_target)) {
        s->setPan(value);
    }
}
float CDSoundSourcePanner::_getTargetProperty()
{
    auto* s = as<CDSoundSource>(_target);
    return s != nullptr ? s->pan() : 0.0f;
}
void CDSoundSourcePanner::_stopTarget()
{
    if (auto* s = as<CDSoundSource>(_target)) {
        s->stop();
    }
}
const std::type_info& CDSoundSourcePanner::_allowableType() const
{
    return typeid(CDSoundSource);
}

void CDSoundSourcePitchBender::_setTargetProperty(float value)
{
    if (auto* s = as<CDSoundSource>(_target)) {
        s->setPitch(value);
    }
}
float CDSoundSourcePitchBender::_getTargetProperty()
{
    auto* s = as<CDSoundSource>(_target);
    return s != nullptr ? s->pitch() : 0.0f;
}
void CDSoundSourcePitchBender::_stopTarget()
{
    if (auto* s = as<CDSoundSource>(_target)) {
        s->stop();
    }
}
const std::type_info& CDSoundSourcePitchBender::_allowableType() const
{
    return typeid(CDSoundSource);
}

void CDSoundEngineFader::_setTargetProperty(float value)
{
    if (auto* e = as<CDSoundEngine>(_target)) {
        e->setMasterGain(value);
    }
}
float CDSoundEngineFader::_getTargetProperty()
{
    auto* e = as<CDSoundEngine>(_target);
    return e != nullptr ? e->masterGain() : 0.0f;
}
void CDSoundEngineFader::_stopTarget()
{
    if (auto* e = as<CDSoundEngine>(_target)) {
        // Completion here stops every source of the engine, not one sound.
        e->stopAllSounds();
    }
}
const std::type_info& CDSoundEngineFader::_allowableType() const
{
    return typeid(CDSoundEngine);
}

void CDLongAudioSourceFader::_setTargetProperty(float value)
{
    if (auto* s = as<CDLongAudioSource>(_target)) {
        s->setVolume(value);
    }
}
float CDLongAudioSourceFader::_getTargetProperty()
{
    auto* s = as<CDLongAudioSource>(_target);
    return s != nullptr ? s->volume() : 0.0f;
}
void CDLongAudioSourceFader::_stopTarget()
{
    if (auto* s = as<CDLongAudioSource>(_target)) {
        // Unlike the sound source modifiers, completion pauses the target rather than stopping it.
        s->pause();
    }
}
const std::type_info& CDLongAudioSourceFader::_allowableType() const
{
    return typeid(CDLongAudioSource);
}

} // namespace KiteAudio
