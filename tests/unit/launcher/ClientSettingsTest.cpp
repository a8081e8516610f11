/*
 * Checks that a default-built ClientSettings holds the client's defaults and the update
 * parameters. It also checks that load reads an INI file written through QSettings. Present keys
 * overwrite their fields, absent keys keep their defaults, and a value that cannot be converted
 * gives zero.
 */
#include "ClientSettings.h"

#include "kelo/test/TempFolder.h"

#include <QSettings>

#include <gtest/gtest.h>

namespace {

TEST(ClientSettings, DefaultsAndUpdateParameters) {
    const ClientSettings s;
    EXPECT_EQ(s.audioTransmit, 2);
    EXPECT_EQ(s.audioNoiseSupress, -30);
    EXPECT_FLOAT_EQ(s.audioVadMax, 0.98f);
    EXPECT_EQ(s.alsaInput, QStringLiteral("default"));
    EXPECT_EQ(s.portAudioOutput, -1);
    EXPECT_EQ(s.overlayFont.family(), QStringLiteral("Comic Sans MS"));
    EXPECT_EQ(s.overlayFont.pointSize(), 20);
    EXPECT_FALSE(s.overlayFont.italic());
    EXPECT_EQ(s.overlayPlayer, QColor(255, 255, 255, 128));
    EXPECT_EQ(s.overlayChannel, QColor(192, 192, 255, 192));
    EXPECT_TRUE(s.overlayBottom);
    EXPECT_FALSE(s.overlayTop);
    EXPECT_TRUE(s.uiLanguage.isEmpty() && s.uiStyle.isEmpty() && s.uiSkin.isEmpty());

    EXPECT_EQ(s.versionKey, QStringLiteral("version/current_version"));
    EXPECT_EQ(s.stagingFolder, QStringLiteral("mftapply"));
    EXPECT_EQ(s.serverScheme + s.serverHost, QStringLiteral("http://" KELO_TEST_UPDATE_HOST));
    EXPECT_EQ(s.checkPath, QStringLiteral("/auto_update_new.php?action=auto&ver="));
    EXPECT_EQ(s.fileListMark, QLatin1Char('#'));
}

TEST(ClientSettings, LoadsPresentKeysKeepsDefaultsForAbsentOnesAndZeroesUnconvertible) {
    kelo::test::TempFolder folder;
    const QString ini = QString::fromStdString((folder.path() / "Kelo.ini").string());
    {
        QSettings writer(ini, QSettings::IniFormat);
        writer.setValue("ui/language", "en");
        writer.setValue("ui/skin", "skins/blue.qss");
        // "loud" does not convert to a number, so load sets audioQuality to 0 rather than keeping
        // its default.
        writer.setValue("audio/quality", "loud");
        // Written as text, yet it must read back as the float 0.25.
        writer.setValue("audio/vadmin", "0.25");
        writer.setValue("lcd/playerview/mincolwidth", 77);
        // A byte array and a colour must come back from the file as their own types.
        writer.setValue("ui/ConfigGeometry", QByteArray("\x01\x02", 2));
        writer.setValue("overlay/talking", QColor(1, 2, 3, 4));
        writer.setValue("net/proxyport", 8080);
        writer.setValue("net/reconnect", false);
    }
    // The file keeps the nested key as the client writes it.
    {
        QSettings raw(ini, QSettings::IniFormat);
        raw.beginGroup("lcd");
        EXPECT_EQ(raw.value("playerview/mincolwidth").toInt(), 77);
    }

    ClientSettings s;
    s.load(QSettings(ini, QSettings::IniFormat));
    EXPECT_EQ(s.uiLanguage, QStringLiteral("en"));
    EXPECT_EQ(s.uiSkin, QStringLiteral("skins/blue.qss"));
    EXPECT_EQ(s.audioQuality, 0);
    EXPECT_FLOAT_EQ(s.audioVadMin, 0.25f);
    EXPECT_EQ(s.lcdPlayerViewMinColWidth, 77);
    EXPECT_EQ(s.uiConfigGeometry, QByteArray("\x01\x02", 2));
    EXPECT_EQ(s.overlayTalking, QColor(1, 2, 3, 4));
    EXPECT_EQ(s.netProxyPort, 8080);
    EXPECT_FALSE(s.netReconnect);
    // No loudness key was written, so the default 1000 stays; likewise no font key was written, so
    // the overlay font keeps point size 20.
    EXPECT_EQ(s.audioLoudness, 1000);
    EXPECT_EQ(s.overlayFont.pointSize(), 20);
}

} // namespace
