/*
 * Holds the client's settings with their defaults and overwrites them from a QSettings store. The
 * constructor sets every default, including the update names: store key, staging folder, list and
 * info file names, server scheme, host and path, and the applier and client executable names. The
 * server host comes from KELO_UPDATE_HOST, which the build must define. load() then reads each key
 * it names over its member, so any key the store lacks keeps whatever the member already holds.
 */
#include "ClientSettings.h"

#include <QSettings>
#include <QVariant>

#ifndef KELO_UPDATE_HOST
#error "KELO_UPDATE_HOST must name the update server (host or host:port)"
#endif

namespace {

// The toolkit's conversion of the stored value to the member's type; a value that does
// not convert gives the type's zero value, an absent key leaves the member as it is.
template <typename T> void read(const QSettings& store, const char* key, T& member) {
    // The member's current value is passed as the fallback, so an absent key returns it unchanged.
    // A stored value goes through value<T>(), so "audio/quality" stored as "high" sets the int
    // member to 0, not to its default of 6.
    member = store.value(QLatin1String(key), QVariant::fromValue(member)).template value<T>();
}

// This non-template overload is chosen over the template for every QString member, so text members
// are converted with toString(), again with the current text as the fallback for an absent key.
void read(const QSettings& store, const char* key, QString& member) {
    member = store.value(QLatin1String(key), member).toString();
}

} // namespace

// These are the values a member keeps when the store lacks its key. checkPath ends in an open
// "ver=" query parameter, and fileListMark and addMarker are the single characters '#' and '+'.
ClientSettings::ClientSettings()
    : audioTransmit(2), audioDoublePush(0), uiExpert(true), audioPosTransmit(false),
      audioPushClick(false), audioMute(false), audioDeaf(false), ttsEnable(false), ttsVolume(75),
      ttsThreshold(250), audioQuality(6), audioLoudness(1000), audioVoiceHold(50),
      netJitterBuffer(1), audioNoiseSupress(-30), audioIdleTime(0), audioVadSource(1),
      audioVadMin(0.8f), audioVadMax(0.98f), netFramesPerPacket(2), audioVolume(1.0f),
      audioOtherVolume(0.5f), audioOutputDelay(5), alsaInput(QStringLiteral("default")),
      alsaOutput(QStringLiteral("default")), portAudioInput(-1), portAudioOutput(-1),
      audioEcho(false), audioPositional(false), audioHeadphone(false), audioMinDistance(1.0f),
      audioMaxDistance(15.0f), audioMaxDistanceVolume(0.15f), audioBloom(0.5f),
      overlayEnable(false), overlayUserTextures(true), overlayShow(2), overlayAlwaysSelf(true),
      overlayX(0.8f), overlayY(0.0f), overlayLeft(true), overlayRight(false), overlayTop(false),
      overlayBottom(true), overlayFont(QStringLiteral("Comic Sans MS"), 20), overlayHeight(0.03f),
      overlayPlayer(255, 255, 255, 128), overlayTalking(255, 255, 196, 255),
      overlayChannel(192, 192, 255, 192), overlayChannelTalking(224, 224, 255, 255),
      lcdPlayerViewMinColWidth(50), lcdPlayerViewSplitterWidth(2), uiFirstTime(true), uiDrag(0),
      uiAlwaysOnTop(false), uiAskOnQuit(false), uiUsage(true), uiAutoLogin(false), uiKeepPwd(false),
      uiUpdateCheck(true), netTcpOnly(false), netReconnect(true), netProxyType(0), netProxyPort(0),
      versionKey(QStringLiteral("version/current_version")),
      stagingFolder(QStringLiteral("mftapply")), fileListName(QStringLiteral("mft_files.txt")),
      infoFileName(QStringLiteral("mft_info.txt")), serverScheme(QStringLiteral("http://")),
      serverHost(QStringLiteral(KELO_UPDATE_HOST)),
      checkPath(QStringLiteral("/auto_update_new.php?action=auto&ver=")),
      addMarker(QStringLiteral("+")), applierExeName(QStringLiteral("mftapply.exe")),
      clientExeName(QStringLiteral("KeloTalk.exe")), fileListMark(QLatin1Char('#')) {}

// Each key is read on its own, in no required order. On a fresh object, absent keys leave the
// constructor's defaults. A second load() keeps the earlier values for any key that has since been
// removed from the store.
void ClientSettings::load(const QSettings& store) {
    read(store, "audio/transmit", audioTransmit);
    read(store, "audio/doublepush", audioDoublePush);
    read(store, "ui/expert", uiExpert);
    read(store, "audio/postransmit", audioPosTransmit);
    read(store, "audio/pushclick", audioPushClick);
    read(store, "audio/mute", audioMute);
    read(store, "audio/deaf", audioDeaf);
    read(store, "tts/enable", ttsEnable);
    read(store, "tts/volume", ttsVolume);
    read(store, "tts/threshold", ttsThreshold);
    read(store, "audio/quality", audioQuality);
    read(store, "audio/loudness", audioLoudness);
    read(store, "audio/voicehold", audioVoiceHold);
    read(store, "net/jitterbuffer", netJitterBuffer);
    read(store, "audio/noisesupress", audioNoiseSupress);
    read(store, "audio/idletime", audioIdleTime);
    read(store, "audio/vadsource", audioVadSource);
    // The two values are read separately: nothing here keeps audioVadMin below audioVadMax.
    read(store, "audio/vadmin", audioVadMin);
    read(store, "audio/vadmax", audioVadMax);
    read(store, "net/framesperpacket", netFramesPerPacket);
    // audioInput has no default in the constructor, so it keeps its default-constructed value
    // until the store holds this key.
    read(store, "audio/input", audioInput);
    read(store, "audio/output", audioOutput);
    read(store, "audio/volume", audioVolume);
    read(store, "audio/othervolume", audioOtherVolume);
    read(store, "audio/outputdelay", audioOutputDelay);
    read(store, "alsa/input", alsaInput);
    read(store, "alsa/output", alsaOutput);
    read(store, "pulseaudio/input", pulseAudioInput);
    read(store, "pulseaudio/output", pulseAudioOutput);
    read(store, "oss/input", ossInput);
    read(store, "oss/output", ossOutput);
    // A stored value that is not a number gives 0 here, not the -1 that the constructor sets.
    read(store, "portaudio/input", portAudioInput);
    read(store, "portaudio/output", portAudioOutput);
    read(store, "asio/class", asioClass);
    read(store, "asio/mic", asioMic);
    read(store, "asio/speaker", asioSpeaker);
    read(store, "wasapi/input", wasapiInput);
    read(store, "wasapi/output", wasapiOutput);
    read(store, "directsound/input", directSoundInput);
    read(store, "directsound/output", directSoundOutput);
    read(store, "audio/echo", audioEcho);
    read(store, "audio/positional", audioPositional);
    read(store, "audio/headphone", audioHeadphone);
    read(store, "audio/mindistance", audioMinDistance);
    read(store, "audio/maxdistance", audioMaxDistance);
    read(store, "audio/maxdistancevolume", audioMaxDistanceVolume);
    read(store, "audio/bloom", audioBloom);
    read(store, "overlay/enable", overlayEnable);
    read(store, "overlay/usertextures", overlayUserTextures);
    read(store, "overlay/show", overlayShow);
    read(store, "overlay/alwaysself", overlayAlwaysSelf);
    read(store, "overlay/x", overlayX);
    read(store, "overlay/y", overlayY);
    read(store, "overlay/left", overlayLeft);
    read(store, "overlay/right", overlayRight);
    read(store, "overlay/top", overlayTop);
    read(store, "overlay/bottom", overlayBottom);
    // A stored value that does not convert gives the type's default value, not the family and size
    // of 20 that the constructor sets.
    read(store, "overlay/font", overlayFont);
    read(store, "overlay/height", overlayHeight);
    read(store, "overlay/player", overlayPlayer);
    read(store, "overlay/talking", overlayTalking);
    read(store, "overlay/channel", overlayChannel);
    read(store, "overlay/channeltalking", overlayChannelTalking);
    read(store, "lcd/playerview/mincolwidth", lcdPlayerViewMinColWidth);
    read(store, "lcd/playerview/splitterwidth", lcdPlayerViewSplitterWidth);
    read(store, "ui/language", uiLanguage);
    read(store, "ui/style", uiStyle);
    read(store, "ui/skin", uiSkin);
    read(store, "ui/firsttime", uiFirstTime);
    read(store, "ui/geometry", uiGeometry);
    read(store, "ui/state", uiState);
    read(store, "ui/minimalviewgeometry", uiMinimalViewGeometry);
    read(store, "ui/splitter", uiSplitter);
    read(store, "ui/header", uiHeader);
    read(store, "ui/ConfigGeometry", uiConfigGeometry);
    read(store, "ui/drag", uiDrag);
    read(store, "ui/alwaysontop", uiAlwaysOnTop);
    read(store, "ui/askonquit", uiAskOnQuit);
    read(store, "ui/usage", uiUsage);
    read(store, "ui/autologin", uiAutoLogin);
    read(store, "ui/keeppwd", uiKeepPwd);
    read(store, "ui/username", uiUsername);
    read(store, "ui/pwd", uiPwd);
    read(store, "ui/updatecheck", uiUpdateCheck);
    read(store, "net/tcponly", netTcpOnly);
    read(store, "net/reconnect", netReconnect);
    read(store, "net/proxytype", netProxyType);
    read(store, "net/proxyhost", netProxyHost);
    read(store, "net/proxyusername", netProxyUsername);
    read(store, "net/proxypassword", netProxyPassword);
    // A port stored as text that is not a number reads as 0, which is the same as the
    // constructor's default.
    read(store, "net/proxyport", netProxyPort);
}
