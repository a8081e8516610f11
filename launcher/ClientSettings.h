#pragma once

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QString>
#include <QVariantList>
#include <QtGlobal>

class QSettings;

//! The voice client's settings as the launcher reads them, one member per key, followed
//! by the fixed update parameters. The launcher itself uses only uiLanguage, uiStyle and
//! uiSkin; the rest is kept so that the record matches the client's.
//! The five enumerations are held as int: their meaning belongs to the client.
class ClientSettings {
public:
    //! Sets every default and the update parameters.
    ClientSettings();

    //! Reads every key from \p store. An absent key keeps its current value; a key whose
    //! value cannot be converted to the member's type gives that type's zero value.
    void load(const QSettings& store);

    int audioTransmit;
    quint64 audioDoublePush;
    bool uiExpert;
    bool audioPosTransmit;
    bool audioPushClick;
    bool audioMute;
    bool audioDeaf;
    bool ttsEnable;
    int ttsVolume;
    int ttsThreshold;
    int audioQuality;
    int audioLoudness;
    int audioVoiceHold;
    int netJitterBuffer;
    int audioNoiseSupress;
    quint32 audioIdleTime;
    int audioVadSource;
    float audioVadMin;
    float audioVadMax;
    int netFramesPerPacket;
    QString audioInput;
    QString audioOutput;
    float audioVolume;
    float audioOtherVolume;
    int audioOutputDelay;
    QString alsaInput;
    QString alsaOutput;
    QString pulseAudioInput;
    QString pulseAudioOutput;
    QString ossInput;
    QString ossOutput;
    int portAudioInput;
    int portAudioOutput;
    QString asioClass;
    QVariantList asioMic;
    QVariantList asioSpeaker;
    QString wasapiInput;
    QString wasapiOutput;
    QByteArray directSoundInput;
    QByteArray directSoundOutput;
    bool audioEcho;
    bool audioPositional;
    bool audioHeadphone;
    float audioMinDistance;
    float audioMaxDistance;
    float audioMaxDistanceVolume;
    float audioBloom;
    bool overlayEnable;
    bool overlayUserTextures;
    int overlayShow;
    bool overlayAlwaysSelf;
    float overlayX;
    float overlayY;
    bool overlayLeft;
    bool overlayRight;
    bool overlayTop;
    bool overlayBottom;
    QFont overlayFont;
    float overlayHeight;
    QColor overlayPlayer;
    QColor overlayTalking;
    QColor overlayChannel;
    QColor overlayChannelTalking;
    int lcdPlayerViewMinColWidth;
    int lcdPlayerViewSplitterWidth;
    QString uiLanguage;
    QString uiStyle;
    QString uiSkin;
    bool uiFirstTime;
    QByteArray uiGeometry;
    QByteArray uiState;
    QByteArray uiMinimalViewGeometry;
    QByteArray uiSplitter;
    QByteArray uiHeader;
    QByteArray uiConfigGeometry;
    int uiDrag;
    bool uiAlwaysOnTop;
    bool uiAskOnQuit;
    bool uiUsage;
    bool uiAutoLogin;
    bool uiKeepPwd;
    QString uiUsername;
    QString uiPwd;
    bool uiUpdateCheck;
    bool netTcpOnly;
    bool netReconnect;
    int netProxyType;
    QString netProxyHost;
    QString netProxyUsername;
    QString netProxyPassword;
    quint16 netProxyPort;

    // Update parameters: fixed in the program, never read from or written to the store.
    QString versionKey;
    QString stagingFolder;
    QString fileListName;
    QString infoFileName;
    QString serverScheme;
    QString serverHost;
    QString checkPath;
    QString addMarker;
    QString applierExeName;
    QString clientExeName;
    QChar fileListMark;
};
