// The baseline of the up-to-date start benchmark: the least a Qt Widgets program can do for
// the same start. It builds a QApplication, fetches the given URL with one libcurl GET,
// starts KeloTalk.exe from its own folder and ends. Not a test; the benchmark starts it,
//   kelo_bare_qt_start <url>
#include <kelo/platform/ExecutablePath.h>
#include <kelo/platform/ProgramStart.h>

#include <QApplication>

#include <curl/curl.h>

#include <cstdio>
#include <string>

namespace {

std::size_t keep(char* data, std::size_t size, std::size_t count, void* answer) {
    static_cast<std::string*>(answer)->append(data, size * count);
    return size * count;
}

//! \return Whether the GET of `url` ended with status 200 and a body.
bool fetch(const char* url) {
    CURL* curl = curl_easy_init();
    if (!curl)
        return false;
    std::string answer;
    curl_easy_setopt(curl, CURLOPT_URL, url);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keep);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    long status = 0;
    const bool ok = curl_easy_perform(curl) == CURLE_OK &&
                    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK &&
                    status == 200 && !answer.empty();
    curl_easy_cleanup(curl);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kelo_bare_qt_start <url>\n");
        return 2;
    }
    QApplication app(argc, argv);
    if (!fetch(argv[1])) {
        std::fprintf(stderr, "kelo_bare_qt_start: the GET of %s failed\n", argv[1]);
        return 1;
    }
    std::string folder = kelo::platform::ownExecutablePath();
    folder.erase(folder.rfind('/') + 1);
    return kelo::platform::startProgram(folder + "KeloTalk.exe") ? 0 : 1;
}
