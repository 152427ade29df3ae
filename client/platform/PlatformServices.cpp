/*
 * Holds one process-wide pointer per service, null until a setter installs one. The pointers are
 * atomic, so any thread may read them during a swap, but they carry no ownership: a caller still
 * using a replaced service needs it kept alive.
 */
#include "client/platform/PlatformServices.h"

#include <atomic>

namespace inf {

const char* const kSpeechAudioPathKey = "asr_audio_path";

namespace {

std::atomic<GamePlatformService*> g_gamePlatform{nullptr};
std::atomic<SpeechService*> g_speech{nullptr};
std::atomic<MessagingService*> g_messaging{nullptr};

} // namespace

void setGamePlatformService(GamePlatformService* service)
{
    g_gamePlatform.store(service);
}

GamePlatformService* gamePlatformService()
{
    return g_gamePlatform.load();
}

void setSpeechService(SpeechService* service)
{
    g_speech.store(service);
}

SpeechService* speechService()
{
    return g_speech.load();
}

void setMessagingService(MessagingService* service)
{
    g_messaging.store(service);
}

MessagingService* messagingService()
{
    return g_messaging.load();
}

} // namespace inf
