/*
 * Assembles an UpdateApplier from system services and returns whatever its run returns as the exit
 * code. The installation folder is derived from this executable's own path, which is also passed
 * in whole, and notices appear as message boxes without an icon.
 */
#include "ApplierMessages.h"
#include "UpdateApplier.h"
#include "UpdatePublicKey.h"

#include "kelo/platform/Clock.h"
#include "kelo/platform/ExecutablePath.h"
#include "kelo/platform/FileOperations.h"
#include "kelo/platform/MessageBox.h"
#include "kelo/platform/ProcessList.h"
#include "kelo/platform/ProgramStart.h"

#include <clocale>
#include <string>

int main() {
    // The file list may come in the local 8-bit encoding, which the locale names.
    std::setlocale(LC_CTYPE, "");
    // The list lives in this scope until run returns, so the dereferenced object stays valid for
    // the applier's whole use.
    const auto processes = kelo::platform::ProcessList::ofThisUser();
    const std::string ownPath = kelo::platform::ownExecutablePath();
    kelo::applier::UpdateApplier applier({
        kelo::applier::UpdateApplier::installationFolderOf(ownPath),
        *processes,
        kelo::platform::Clock::system(),
        kelo::platform::FileOperations::system(),
        [](const std::string& text) {
            kelo::platform::showNotice(kelo::applier::kNoticeCaption, text,
                                       kelo::platform::NoticeIcon::None);
        },
        [](const std::string& path) { return kelo::platform::startProgram(path); },
        std::string(kelo::update_format::updatePublicKeyPem()),
        ownPath,
    });
    return applier.run();
}
