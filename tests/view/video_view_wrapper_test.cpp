// The video view wrapper over its own movie player state machine: event
// codes for state changes and completion, resume only when paused, frames,
// visibility, scaling and full screen, path resolution in the bundle.

#include "kite/platform/FileUtilsLinux.h"
#include "kite/view/VideoViewWrapper.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

using namespace kite;
using namespace kite::ui;

namespace {

// These tests drive a video view wrapper and check both the movie player it creates and the event
// codes it reports to its owner. Setting a URL creates the player; calls on the wrapper then go
// down to it, and its state changes come back as integers that the owner records in order. Tests
// also change the player's state directly, to imitate changes that no wrapper call caused. The
// path test builds a temporary bundle on disk, since lookup depends on which files exist.
class Owner : public VideoPlayerOwner {
public:
    void handlePlaybackEvent(int event) override { events.push_back(event); }
    std::vector<int> events;
};

} // namespace

TEST(VideoViewWrapper, StateChangesBecomeEventCodes)
{
    Owner owner;
    UIVideoViewWrapper wrapper(&owner);
    wrapper.setURL(UIVideoViewWrapper::kSourceURL, "https://video.example/a.mp4");
    MoviePlayer* player = wrapper.moviePlayer();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->contentURL(), "https://video.example/a.mp4");
    EXPECT_EQ(player->movieSourceType, MovieSourceType::Streaming);
    EXPECT_FALSE(player->allowsAirPlay);
    EXPECT_EQ(player->controlStyle, 1);
    EXPECT_TRUE(player->viewAttached);
    EXPECT_EQ(player->scalingMode, MovieScalingMode::Fill);

    wrapper.setFrame(10, 20, 300, 200);
    // Wipes the frame on the player alone, so the checks after play() pass only if the wrapper
    // kept its own copy and applied it again.
    player->viewFrame = Rect();
    wrapper.play();  // sets the frame again
    EXPECT_EQ(player->viewFrame.size.width, 300.0f);
    EXPECT_EQ(player->viewFrame.origin.y, 20.0f);
    wrapper.resume();  // playing: nothing
    wrapper.pause();
    wrapper.resume();
    player->setPlaybackState(PlaybackState::Interrupted);
    player->setPlaybackState(PlaybackState::SeekingForward);
    player->setPlaybackState(PlaybackState::SeekingBackward);
    player->setPlaybackState(PlaybackState::Playing);
    player->finishPlayback();
    wrapper.stop();
    player->finishPlayback();  // after stop: no completed event
    // Traced: play gives 0, pause 1, resume 0. Interrupted and both seeking states add nothing,
    // the return to Playing gives another 0, finishing gives 3 and stop gives 2.
    EXPECT_EQ(owner.events, (std::vector<int>{0, 1, 0, 0, 3, 2}));

    wrapper.seekTo(12.5f);
    EXPECT_EQ(player->currentPlaybackTime(), 12.5);
    wrapper.setFullScreenEnabled(true);
    EXPECT_TRUE(wrapper.isFullScreenEnabled());
    wrapper.setKeepRatioEnabled(true);
    EXPECT_EQ(player->scalingMode, MovieScalingMode::AspectFit);

    // Visible means shown.
    wrapper.setVisible(false);
    EXPECT_TRUE(player->viewHidden);
    wrapper.setVisible(true);
    EXPECT_FALSE(player->viewHidden);

    // A new URL replaces the player; the old one no longer reports.
    wrapper.play();
    // Drops the 0 from play(), so anything recorded afterwards comes from replacing the player
    // while it is playing.
    owner.events.clear();
    wrapper.setURL(2, "/abs/movie.mp4");
    EXPECT_EQ(owner.events, std::vector<int>{});
    EXPECT_EQ(wrapper.moviePlayer()->movieSourceType, MovieSourceType::File);
    EXPECT_EQ(wrapper.moviePlayer()->contentURL(), "/abs/movie.mp4");
    // Keep-ratio carries over to the new player, whereas full screen, also turned on above, starts
    // off again.
    EXPECT_EQ(wrapper.moviePlayer()->scalingMode, MovieScalingMode::AspectFit);
    EXPECT_FALSE(wrapper.isFullScreenEnabled());
}

TEST(VideoViewWrapper, WithoutAPlayerEveryMethodDoesNothing)
{
    Owner owner;
    UIVideoViewWrapper wrapper(&owner);
    wrapper.setFrame(0, 0, 1, 1);
    wrapper.play();
    wrapper.pause();
    wrapper.resume();
    wrapper.stop();
    wrapper.seekTo(3);
    wrapper.setFullScreenEnabled(true);
    wrapper.setKeepRatioEnabled(true);
    wrapper.setVisible(false);
    // The request made without a player is not remembered.
    EXPECT_FALSE(wrapper.isFullScreenEnabled());
    EXPECT_EQ(wrapper.moviePlayer(), nullptr);
    EXPECT_TRUE(owner.events.empty());
}

TEST(VideoViewWrapper, RelativePathsResolveInTheBundle)
{
    char tmpl[] = "/tmp/kite_video_XXXXXX";
    // mkdtemp writes the final name over the X's, so tmpl must be a writable array.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string root = std::string(tmpl) + "/";
    std::filesystem::create_directories(root + "movies");
    std::ofstream(root + "movies/intro.mp4") << "x";
    std::ofstream(root + "top.mp4") << "x";
    FileUtilsLinux::setBundleRoot(root);

    EXPECT_EQ(UIVideoViewWrapper::fullPathFromRelativePath("/abs/intro.mp4"), "/abs/intro.mp4");
    EXPECT_EQ(UIVideoViewWrapper::fullPathFromRelativePath("movies/intro.mp4"), root + "movies/intro.mp4");
    EXPECT_EQ(UIVideoViewWrapper::fullPathFromRelativePath("top.mp4"), root + "top.mp4");
    EXPECT_EQ(UIVideoViewWrapper::fullPathFromRelativePath("movies/missing.mp4"), "movies/missing.mp4");
    EXPECT_EQ(UIVideoViewWrapper::fullPathFromRelativePath(""), "");
    EXPECT_EQ(UIVideoViewWrapper::fullPathFromRelativePath("../outside.mp4"), "../outside.mp4");

    // The root is static and outlives this test, so it is changed before the directory is deleted.
    FileUtilsLinux::setBundleRoot("");
    std::filesystem::remove_all(tmpl);
}
