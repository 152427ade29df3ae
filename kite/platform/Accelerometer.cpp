/*
 * Passes acceleration samples from a source to the running loop's event dispatcher, remapping x
 * and y for the status bar orientation on the way. Enabling the shared dispatcher starts its
 * source with a callback into accelerometer(), which stores the remapped sample and sends it on as
 * an event. The enabled flag belongs to the dispatcher, not the source, so setSource() can carry a
 * running state over to a new source.
 */
#include "kite/platform/Accelerometer.h"

#include "kite/foundation/EventDispatcher.h"
#include "kite/foundation/RunningLoop.h"
#include "kite/platform/PlatformProfile.h"

namespace kite {

// ---------------------------------------------------------------- injected source

void InjectedAccelerometerSource::start(SampleHandler handler)
{
    _handler = std::move(handler);
}

void InjectedAccelerometerSource::stop()
{
    _handler = nullptr;
}

void InjectedAccelerometerSource::setUpdateInterval(double seconds)
{
    _interval = seconds;
}

bool InjectedAccelerometerSource::inject(const Acceleration* sample)
{
    if (!_handler) {
        return false;
    }
    // The handler may stop this source while it runs.
    SampleHandler handler = _handler;
    handler(sample);
    return true;
}

// ---------------------------------------------------------------- dispatcher

namespace {
KTAccelerometerDispatcher* s_sharedDispatcher = nullptr;
} // namespace

KTAccelerometerDispatcher* KTAccelerometerDispatcher::sharedAccelerometerDispather()
{
    if (s_sharedDispatcher == nullptr) {
        s_sharedDispatcher = new KTAccelerometerDispatcher();
    }
    return s_sharedDispatcher;
}

void KTAccelerometerDispatcher::destroyInstance()
{
    delete s_sharedDispatcher;
    s_sharedDispatcher = nullptr;
}

KTAccelerometerDispatcher::KTAccelerometerDispatcher() : _source(std::make_shared<InjectedAccelerometerSource>())
{
}

KTAccelerometerDispatcher::~KTAccelerometerDispatcher()
{
    if (_source) {
        _source->stop();
    }
}

void KTAccelerometerDispatcher::setSource(std::shared_ptr<AccelerometerSource> source)
{
    // While disabled, the old source has already been stopped or was never started from here.
    if (_source && _enabled) {
        _source->stop();
    }
    _source = std::move(source);
    if (_enabled) {
        startSource();
    }
}

void KTAccelerometerDispatcher::startSource()
{
    if (_source) {
        // The callback holds a bare this, so the source must not deliver once the dispatcher is
        // gone. The destructor stops it for that reason, since a shared source may live longer.
        _source->start([this](const Acceleration* sample) { accelerometer(sample); });
    }
}

void KTAccelerometerDispatcher::setAccelerometerEnabled(bool isEnabled)
{
    _enabled = isEnabled;
    if (isEnabled) {
        startSource();
    } else if (_source) {
        _source->stop();
    }
}

void KTAccelerometerDispatcher::setAccelerometerInterval(float interval)
{
    if (_source) {
        _source->setUpdateInterval(double(interval));
    }
}

void KTAccelerometerDispatcher::accelerometer(const Acceleration* sample)
{
    _acceleration = sample != nullptr ? *sample : Acceleration{};

    // Both inputs are copied first, because a case overwrites x before it computes y from it.
    const double x = _acceleration.x;
    const double y = _acceleration.y;
    switch (InterfaceOrientation(PlatformProfile::current().statusBarOrientation)) {
    case InterfaceOrientation::PORTRAIT_UPSIDE_DOWN:
        _acceleration.x = -y;
        _acceleration.y = -x;
        break;
    case InterfaceOrientation::LANDSCAPE_RIGHT:
        // For example, a sample of x 0.5, y -1 becomes x 1, y 0.5.
        _acceleration.x = -y;
        _acceleration.y = x;
        break;
    case InterfaceOrientation::LANDSCAPE_LEFT:
        _acceleration.x = y;
        _acceleration.y = -x;
        break;
    default:
        break;
    }

    EventDispatcher* dispatcher = RunningLoop::current().eventDispatcher;
    if (dispatcher == nullptr) {
        return;
    }
    EventAcceleration event(_acceleration);
    // The extra reference keeps the dispatcher alive if a listener drops the last other one during
    // the dispatch.
    dispatcher->retain();
    dispatcher->dispatchEvent(&event);
    dispatcher->release();
}

} // namespace kite
