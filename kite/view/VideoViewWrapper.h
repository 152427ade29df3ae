#pragma once
// The platform side of a video-player widget: it owns one movie player, lays
// the player's view over the GL view, forwards play, pause, resume, stop,
// seek, full-screen and aspect-ratio requests to it, and reports playback
// state changes to its owner as event codes (0 playing, 1 paused, 2 stopped,
// 3 completed).
//
// On Linux the movie player is a state machine of our own: it decodes
// nothing; its playback state, view frame and settings are what the wrapper
// and the tests see. Main thread only.

#include "kite/foundation/Geometry.h"

#include <functional>
#include <memory>
#include <string>

namespace kite::ui {

// The widget that owns the wrapper.
class VideoPlayerOwner {
public:
    virtual ~VideoPlayerOwner() = default;
    virtual void handlePlaybackEvent(int event) = 0;
};

enum class PlaybackState : int {
    Stopped = 0,
    Playing = 1,
    Paused = 2,
    Interrupted = 3,
    SeekingForward = 4,
    SeekingBackward = 5,
};

enum class MovieSourceType : int { Unknown = 0, File = 1, Streaming = 2 };
enum class MovieScalingMode : int { None = 0, AspectFit = 1, AspectFill = 2, Fill = 3 };

// The movie player: plays nothing, keeps its state and tells its observers
// (as the platform's notifications would) when the state changes and when
// playback finishes.
class MoviePlayer {
public:
    explicit MoviePlayer(std::string contentURL) : _contentURL(std::move(contentURL)) {}

    const std::string& contentURL() const { return _contentURL; }
    MovieSourceType movieSourceType = MovieSourceType::Unknown;
    bool allowsAirPlay = true;
    int controlStyle = 0;
    bool userInteractionEnabled = false;
    bool backgroundClear = false;
    MovieScalingMode scalingMode = MovieScalingMode::AspectFit;
    Rect viewFrame;
    bool viewHidden = false;
    // The player's view is a subview of the GL view.
    bool viewAttached = false;

    PlaybackState playbackState() const { return _state; }
    void play() { setPlaybackState(PlaybackState::Playing); }
    void pause() { setPlaybackState(PlaybackState::Paused); }
    void stop() { setPlaybackState(PlaybackState::Stopped); }
    double currentPlaybackTime() const { return _time; }
    void setCurrentPlaybackTime(double seconds) { _time = seconds < 0 ? 0 : seconds; }
    bool isFullscreen() const { return _fullscreen; }
    void setFullscreen(bool fullscreen, bool /*animated*/) { _fullscreen = fullscreen; }

    // A state change is told to the state observer (no change, no word).
    void setPlaybackState(PlaybackState state);
    // Playback reached its end (or failed): the finish observer hears it.
    void finishPlayback();

    std::function<void()> stateObserver;
    std::function<void()> finishObserver;

private:
    std::string _contentURL;
    PlaybackState _state = PlaybackState::Stopped;
    double _time = 0;
    bool _fullscreen = false;
};

class UIVideoViewWrapper {
public:
    // Sources for setURL.
    static constexpr int kSourceURL = 1;

    explicit UIVideoViewWrapper(VideoPlayerOwner* owner);
    // Stops the player, takes its view out of the GL view and forgets the owner.
    ~UIVideoViewWrapper();
    UIVideoViewWrapper(const UIVideoViewWrapper&) = delete;
    UIVideoViewWrapper& operator=(const UIVideoViewWrapper&) = delete;

    void setFrame(int left, int top, int width, int height);
    // Replaces the player: source 1 streams the URL, any other plays the file
    // at the path (resolved with fullPathFromRelativePath).
    void setURL(int source, const std::string& url);
    void play();
    void pause();
    // Plays again, only when paused.
    void resume();
    void stop();
    void seekTo(float seconds);
    void setFullScreenEnabled(bool enabled);
    bool isFullScreenEnabled() const;
    void setKeepRatioEnabled(bool enabled);
    // Shows the player's view when true, hides it when false.
    void setVisible(bool visible);

    // An absolute path unchanged; otherwise the file of that name in that
    // folder of the bundle when it is there (a path with a ".." component is
    // never looked up), else the path unchanged.
    static std::string fullPathFromRelativePath(const std::string& path);

    MoviePlayer* moviePlayer() const { return _moviePlayer.get(); }

private:
    void videoFinished();
    void playStateChange();
    void dropPlayer();

    VideoPlayerOwner* _videoPlayer = nullptr;
    std::unique_ptr<MoviePlayer> _moviePlayer;
    int _left = 0;
    int _top = 0;
    int _width = 0;
    int _height = 0;
    bool _keepRatioEnabled = false;
};

} // namespace kite::ui
