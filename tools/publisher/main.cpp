#include "PublishOptions.h"
#include "ReleasePublisher.h"

#include <clocale>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // Paths are checked as the clients read them: text in the locale's encoding.
    std::setlocale(LC_ALL, "");

    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const kelo::publisher::ParsedOptions parsed = kelo::publisher::parsePublishOptions(arguments);
    if (!parsed.options) {
        std::cerr << "kelo_publish: " << parsed.error << "\nTry kelo_publish --help.\n";
        return 2;
    }
    if (parsed.options->help) {
        std::cout << kelo::publisher::publishUsage();
        return 0;
    }

    const kelo::publisher::PublishOutcome outcome =
        kelo::publisher::publishRelease(*parsed.options);
    if (!outcome.published) {
        for (const kelo::publisher::Refusal& problem : outcome.problems)
            std::cerr << "kelo_publish: " << problem.path << ": " << problem.reason << "\n";
        std::cerr << "kelo_publish: nothing was published.\n";
        return 1;
    }
    std::size_t removed = 0;
    for (const auto& entry : outcome.entries)
        removed += entry.action == '-' ? 1 : 0;
    std::cout << "Published " << parsed.options->version << ": " << outcome.entries.size() - removed
              << " new or changed, " << removed << " removed.\nVersion answer: " << outcome.answer
              << "\n";
    return 0;
}
