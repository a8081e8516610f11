#include "ApplierMessages.h"
#include "UpdateApplier.h"

#include "kelo/platform/Clock.h"
#include "kelo/platform/ExecutablePath.h"
#include "kelo/platform/FileOperations.h"
#include "kelo/platform/MessageBox.h"
#include "kelo/platform/ProcessList.h"
#include "kelo/platform/ProgramStart.h"

#include <clocale>

int main() {
    // The file list is text in the locale's encoding.
    std::setlocale(LC_ALL, "");

    const auto processes = kelo::platform::ProcessList::ofThisUser();
    kelo::applier::UpdateApplier applier({
        kelo::applier::UpdateApplier::installationFolderOf(kelo::platform::ownExecutablePath()),
        *processes,
        kelo::platform::Clock::system(),
        kelo::platform::FileOperations::system(),
        [](const std::string& text) {
            kelo::platform::showNotice(kelo::applier::kNoticeCaption, text);
        },
        [](const std::string& path) { return kelo::platform::startProgram(path); },
    });
    return applier.run();
}
