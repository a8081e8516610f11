/*
 * Start-up steps that decide something: a toolkit version check that ends the process when the
 * toolkit is too old, the choice of the settings store, the style, skin and search paths, and the
 * language to translate to. Each function stands alone; the launcher calls them in its start-up
 * order.
 */
#include "LauncherStartup.h"

#include "ClientSettings.h"

#include "kelo/platform/FileOperations.h"
#include "kelo/platform/FileSystem.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>
#include <QStandardPaths>

namespace {

// Packs the first three dot-separated parts into one int, so "4.4.1" gives 4*65536 + 4*256 + 1 =
// 263169. A missing or non-numeric part counts as 0, and a part above 255 spills into the next, so
// minor 256 weighs the same as major + 1.
int weigh(const QString& version) {
    const QChar dot = QLatin1Char('.');
    return (version.section(dot, 0, 0).toInt() << 16) + (version.section(dot, 1, 1).toInt() << 8) +
           version.section(dot, 2, 2).toInt();
}

} // namespace

bool isToolkitVersionAtLeast(const QString& running, const QString& required) {
    return weigh(running) >= weigh(required);
}

void requireToolkitVersion(int& argc, char** argv, const char* required) {
    const QString running = QString::fromLatin1(qVersion());
    if (isToolkitVersionAtLeast(running, QString::fromLatin1(required)))
        return;
    // The message box needs an application object; qFatal then ends the process, so this one is
    // never deleted.
    if (!qApp)
        new QApplication(argc, argv);
    const QString text = QApplication::tr("Executable '%1' requires Qt %2, found Qt %3.")
                             .arg(qAppName(), QString::fromLatin1(required), running);
    QMessageBox::critical(nullptr, QApplication::tr("Incompatible Qt Library Error"), text,
                          QMessageBox::Abort);
    qFatal("%s", text.toLatin1().constData());
}

QSettings* openSettingsStore(const QString& applicationDir) {
    const QString iniPath = QStringLiteral("%1/Kelo.ini").arg(applicationDir);
    // Only a regular file: a FIFO in its place would hang the first read.
    const QFileInfo ini(iniPath);
    // An ini file the user cannot write is passed over, and the settings come from the native
    // store.
    if (ini.isFile() && (ini.permissions() & QFileDevice::WriteUser))
        return new QSettings(iniPath, QSettings::IniFormat);
    // The native store reads its files (the application's and the organization's) as it is
    // made, where a FIFO would hang the launcher: then the launcher keeps no settings at all.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    for (const QString& file :
         {folder + QStringLiteral("/Orvent/Kelo.conf"), folder + QStringLiteral("/Orvent.conf")}) {
        const std::string path = file.toStdString();
        // A name that exists but is not a regular file sends the launcher to the path-less store
        // instead of the native one.
        if (kelo::platform::nameExists(path) && !kelo::platform::fileExists(path))
            return new QSettings(QString(), QSettings::IniFormat);
    }
    return new QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Orvent"),
                         QStringLiteral("Kelo"));
}

void applyStyleAndSkin(const ClientSettings& settings) {
    if (!settings.uiStyle.isEmpty())
        QApplication::setStyle(settings.uiStyle);
    if (!settings.uiSkin.isEmpty()) {
        QFile skin(settings.uiSkin);
        // When the file cannot be opened, readAll gives nothing, and the empty sheet is skipped
        // like an empty file.
        skin.open(QIODevice::ReadOnly);
        const QString sheet = QString::fromLatin1(skin.readAll());
        if (!sheet.isEmpty()) {
            // Added before ":/", so the sheet's "skin:" references look in the skin file's own
            // folder first.
            QDir::addSearchPath(QStringLiteral("skin"), QFileInfo(settings.uiSkin).path());
            qApp->setStyleSheet(sheet);
        }
    }
    QDir::addSearchPath(QStringLiteral("skin"), QStringLiteral(":/"));
    QDir::addSearchPath(QStringLiteral("translation"), QStringLiteral(":/"));
}

QString translationLanguage(const ClientSettings& settings, const QString& systemLocale) {
    return settings.uiLanguage.isEmpty() ? systemLocale : settings.uiLanguage;
}
