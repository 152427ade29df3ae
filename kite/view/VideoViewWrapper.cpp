/*
 * Drives a movie player on behalf of a video widget and turns the player's callbacks into numbered
 * events for the widget. setURL builds a fresh player and hooks two lambdas into it. Requests then
 * go down to the player, and a real state change comes back through playStateChange, an end of
 * playback through videoFinished. Requests made before the first setURL have no player to act on,
 * though the frame and the keep-ratio flag are remembered for later ones.
 */
#include "kite/view/VideoViewWrapper.h"

#include "kite/platform/FileUtilsLinux.h"

#include <filesystem>

namespace kite::ui {

void MoviePlayer::setPlaybackState(PlaybackState state)
{
    if (state == _state) {
        return;
    }
    // Stored before the observer runs, because playStateChange takes no argument and reads the new
    // state back from the player.
    _state = state;
    if (stateObserver) {
        // The local copy keeps the callable alive if the owner reacts by calling setURL, which
        // clears this observer and destroys the player; no member is touched after the call.
        auto observer = stateObserver;  // the observer may replace the player's observers
        observer();
    }
}

void MoviePlayer::finishPlayback()
{
    if (finishObserver) {
        auto observer = finishObserver;
        observer();
    }
}

UIVideoViewWrapper::UIVideoViewWrapper(VideoPlayerOwner* owner) : _videoPlayer(owner)
{
}

UIVideoViewWrapper::~UIVideoViewWrapper()
{
    dropPlayer();
    _videoPlayer = nullptr;
}

void UIVideoViewWrapper::dropPlayer()
{
    if (!_moviePlayer) {
        return;
    }
    // Observers go before stop(), otherwise dropping a playing video would send the owner event 2.
    _moviePlayer->stateObserver = nullptr;
    _moviePlayer->finishObserver = nullptr;
    _moviePlayer->stop();
    _moviePlayer->viewAttached = false;
    _moviePlayer.reset();
}

void UIVideoViewWrapper::setFrame(int left, int top, int width, int height)
{
    _left = left;
    _top = top;
    _width = width;
    _height = height;
    if (_moviePlayer) {
        _moviePlayer->viewFrame = Rect(static_cast<float>(left), static_cast<float>(top), static_cast<float>(width),
                                       static_cast<float>(height));
    }
}

void UIVideoViewWrapper::setURL(int source, const std::string& url)
{
    dropPlayer();
    std::string content = source == kSourceURL ? url : fullPathFromRelativePath(url);
    _moviePlayer = std::make_unique<MoviePlayer>(content);
    _moviePlayer->movieSourceType = source == kSourceURL ? MovieSourceType::Streaming : MovieSourceType::File;
    _moviePlayer->allowsAirPlay = false;
    _moviePlayer->controlStyle = 1;
    _moviePlayer->userInteractionEnabled = true;
    _moviePlayer->backgroundClear = true;
    // Full screen and hidden are not carried over: the new player starts windowed and visible.
    _moviePlayer->scalingMode = _keepRatioEnabled ? MovieScalingMode::AspectFit : MovieScalingMode::Fill;
    _moviePlayer->viewAttached = true;
    _moviePlayer->finishObserver = [this] { videoFinished(); };
    _moviePlayer->stateObserver = [this] { playStateChange(); };
}

void UIVideoViewWrapper::play()
{
    if (!_moviePlayer) {
        return;
    }
    // A player made by setURL after the last setFrame still has an empty frame, so the remembered
    // one is applied here.
    _moviePlayer->viewFrame = Rect(static_cast<float>(_left), static_cast<float>(_top), static_cast<float>(_width),
                                   static_cast<float>(_height));
    _moviePlayer->play();
}

void UIVideoViewWrapper::pause()
{
    if (_moviePlayer) {
        _moviePlayer->pause();
    }
}

void UIVideoViewWrapper::resume()
{
    if (_moviePlayer && _moviePlayer->playbackState() == PlaybackState::Paused) {
        _moviePlayer->play();
    }
}

void UIVideoViewWrapper::stop()
{
    if (_moviePlayer) {
        _moviePlayer->stop();
    }
}

void UIVideoViewWrapper::seekTo(float seconds)
{
    if (_moviePlayer) {
        // The player clamps negative times, so -2.5 becomes 0. Seeking sends no event.
        _moviePlayer->setCurrentPlaybackTime(seconds);
    }
}

void UIVideoViewWrapper::setFullScreenEnabled(bool enabled)
{
    if (_moviePlayer) {
        _moviePlayer->setFullscreen(enabled, true);
    }
}

bool UIVideoViewWrapper::isFullScreenEnabled() const
{
    return _moviePlayer && _moviePlayer->isFullscreen();
}

void UIVideoViewWrapper::setKeepRatioEnabled(bool enabled)
{
    _keepRatioEnabled = enabled;
    if (_moviePlayer) {
        _moviePlayer->scalingMode = enabled ? MovieScalingMode::AspectFit : MovieScalingMode::Fill;
    }
}

void UIVideoViewWrapper::setVisible(bool visible)
{
    if (_moviePlayer) {
        _moviePlayer->viewHidden = !visible;
    }
}

std::string UIVideoViewWrapper::fullPathFromRelativePath(const std::string& path)
{
    if (!path.empty() && path[0] == '/') {
        return path;
    }
    std::filesystem::path relative(path);
    for (const auto& part : relative) {
        // Whole components are compared: "../a.mp4" comes back unchanged, while "a..b/c.mp4" is
        // still looked up.
        if (part == "..") {
            return path;
        }
    }
    std::filesystem::path name = relative.filename();
    if (name.empty()) {
        return path;
    }
    std::filesystem::path candidate = std::filesystem::path(FileUtilsLinux::getBundleRoot()) / relative;
    std::error_code ec;
    // The error_code overload reports a failed lookup as false instead of throwing.
    if (std::filesystem::is_regular_file(candidate, ec)) {
        return candidate.lexically_normal().string();
    }
    return path;
}

void UIVideoViewWrapper::videoFinished()
{
    // finishPlayback leaves the state alone, so a finish while playing gives event 3 and one after
    // a stop gives nothing.
    if (_videoPlayer != nullptr && _moviePlayer && _moviePlayer->playbackState() != PlaybackState::Stopped) {
        _videoPlayer->handlePlaybackEvent(3);
    }
}

void UIVideoViewWrapper::playStateChange()
{
    if (_videoPlayer == nullptr || !_moviePlayer) {
        return;
    }
    switch (_moviePlayer->playbackState()) {
    case PlaybackState::Playing:
        _videoPlayer->handlePlaybackEvent(0);
        break;
    case PlaybackState::Paused:
        _videoPlayer->handlePlaybackEvent(1);
        break;
    case PlaybackState::Stopped:
        _videoPlayer->handlePlaybackEvent(2);
        break;
    // Interrupted and the two seeking states are not reported.
    default:
        break;
    }
}

} // namespace kite::ui
