#pragma once

#include <QString>

class ClientSettings;
class QSettings;

//! Steps of the launcher's start-up that decide something.

//! \return whether the toolkit version \p running ("major.minor.patch") is at least
//! \p required, both weighed as major * 65536 + minor * 256 + patch.
bool isToolkitVersionAtLeast(const QString& running, const QString& required);

//! Ends the process abnormally, after a critical message box, when the running toolkit is
//! older than \p required. Creates the application object for the box when none exists.
void requireToolkitVersion(int& argc, char** argv, const char* required);

//! \return the settings store: "Kelo.ini" in \p applicationDir when it exists and the
//! user may write it, else the native per-user store of Orvent/Kelo, or, when a file of that
//! store is there but no regular file, a store that holds and keeps nothing. Caller-owned.
QSettings* openSettingsStore(const QString& applicationDir);

//! Sets the style named in the settings, then the skin: a readable, non-empty style
//! sheet file whose folder becomes the first "skin" search path. Registers ":/" for
//! "skin" and "translation" in every case.
void applyStyleAndSkin(const ClientSettings& settings);

//! \return the language to translate to: the setting when it is not empty, else
//! \p systemLocale.
QString translationLanguage(const ClientSettings& settings, const QString& systemLocale);
