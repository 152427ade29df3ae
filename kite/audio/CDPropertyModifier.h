#pragma once
// Property modifiers: move one numeric property of an audio object from a
// start value to an end value along a curve, driven by a progress t that the
// owner advances from 0 to 1 (the modifiers keep no clock).

#include "kite/foundation/Ref.h"

#include <typeinfo>

namespace KiteAudio {

class CDSoundSource;
class CDSoundEngine;
class CDLongAudioSource;

enum { kCDInterpolationLinear = 0, kCDInterpolationSCurve = 1, kCDInterpolationExponential = 2 };

class CDFloatInterpolator : public kite::Ref {
public:
    // Any type other than the three known ones becomes linear.
    CDFloatInterpolator(int type, float startVal, float endVal);
    float interpolate(float t) const;

    float start = 0.0f;
    float end = 0.0f;
    int interpolationType = kCDInterpolationLinear;
};

class CDPropertyModifier : public kite::Ref {
public:
    // The target is retained when it is reference counted.
    CDPropertyModifier(kite::Ref* target, int interpolationType, float startVal, float endVal);
    ~CDPropertyModifier() override;

    void modify(float t);

    float startValue() const { return _startValue; }
    void setStartValue(float value);
    float endValue() const { return _endValue; }
    void setEndValue(float value);
    int interpolationType() const { return _interpolator->interpolationType; }
    void setInterpolationType(int type);
    bool stopTargetWhenComplete() const { return _stopTargetWhenComplete; }
    void setStopTargetWhenComplete(bool stop) { _stopTargetWhenComplete = stop; }
    kite::Ref* target() const { return _target; }
    CDFloatInterpolator* interpolator() const { return _interpolator; }

    virtual void _setTargetProperty(float) {}
    virtual float _getTargetProperty() { return 0.0f; }
    virtual void _stopTarget() {}
    virtual const std::type_info& _allowableType() const { return typeid(kite::Ref); }

protected:
    kite::Ref* _target = nullptr;
    CDFloatInterpolator* _interpolator = nullptr;
    float _startValue = 0.0f;
    float _endValue = 0.0f;
    bool _stopTargetWhenComplete = false;
};

// Each binds the modifier to one property of its target; a target of another
// class is left untouched.
class CDSoundSourceFader : public CDPropertyModifier {
public:
    using CDPropertyModifier::CDPropertyModifier;
    void _setTargetProperty(float value) override;
    float _getTargetProperty() override;
    void _stopTarget() override;
    const std::type_info& _allowableType() const override;
};

class CDSoundSourcePanner : public CDPropertyModifier {
public:
    using CDPropertyModifier::CDPropertyModifier;
    void _setTargetProperty(float value) override;
    float _getTargetProperty() override;
    void _stopTarget() override;
    const std::type_info& _allowableType() const override;
};

class CDSoundSourcePitchBender : public CDPropertyModifier {
public:
    using CDPropertyModifier::CDPropertyModifier;
    void _setTargetProperty(float value) override;
    float _getTargetProperty() override;
    void _stopTarget() override;
    const std::type_info& _allowableType() const override;
};

class CDSoundEngineFader : public CDPropertyModifier {
public:
    using CDPropertyModifier::CDPropertyModifier;
    void _setTargetProperty(float value) override;
    float _getTargetProperty() override;
    void _stopTarget() override;
    const std::type_info& _allowableType() const override;
};

class CDLongAudioSourceFader : public CDPropertyModifier {
public:
    using CDPropertyModifier::CDPropertyModifier;
    void _setTargetProperty(float value) override;
    float _getTargetProperty() override;
    void _stopTarget() override;
    const std::type_info& _allowableType() const override;
};

} // namespace KiteAudio
