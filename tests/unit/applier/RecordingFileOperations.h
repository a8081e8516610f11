#pragma once

#include "kelo/platform/FileOperations.h"

#include <csignal>
#include <regex>
#include <string>
#include <vector>

namespace kelo::applier::test {

//! Passes every file operation on to the real file system and records it as "name path",
//! paths relative to a base folder and the per-run tag written as "T". The operation numbered
//! failAt (from 1), or any recorded as failAtOperation, fails without doing anything; the one
//! numbered killAt, or the first recorded as killAtOperation, kills the process before it is done.
class RecordingFileOperations : public platform::FileOperations {
public:
    explicit RecordingFileOperations(std::string base) : base_(std::move(base)) {}

    bool writeNewFile(const std::string& path, const std::string& content) override {
        return step("writeNewFile " + shown(path)) && real().writeNewFile(path, content);
    }
    bool rename(const std::string& from, const std::string& to) override {
        return step("rename " + shown(from) + " > " + shown(to)) && real().rename(from, to);
    }
    bool deleteFile(const std::string& path) override {
        return step("deleteFile " + shown(path)) && real().deleteFile(path);
    }
    bool deleteTree(const std::string& path) override {
        return step("deleteTree " + shown(path)) && real().deleteTree(path);
    }
    bool flushFile(const std::string& path) override {
        return step("flushFile " + shown(path)) && real().flushFile(path);
    }
    bool flushFolder(const std::string& path) override {
        return step("flushFolder " + shown(path)) && real().flushFolder(path);
    }
    bool flushFileSystem(const std::string& path) override {
        return step("flushFileSystem " + shown(path)) && real().flushFileSystem(path);
    }
    bool copyPermissions(const std::string& from, const std::string& to) override {
        return step("copyPermissions " + shown(from) + " > " + shown(to)) &&
               real().copyPermissions(from, to);
    }
    bool allowRunning(const std::string& path) override {
        return step("allowRunning " + shown(path)) && real().allowRunning(path);
    }
    bool writeInstalledVersion(const std::string& version) override {
        return step("writeInstalledVersion " + version) && real().writeInstalledVersion(version);
    }
    bool writeUpdateSequence(std::uint64_t sequence) override {
        return step("writeUpdateSequence " + std::to_string(sequence)) &&
               real().writeUpdateSequence(sequence);
    }

    std::vector<std::string> operations;
    int failAt = 0;
    int killAt = 0;
    std::string killAtOperation;
    std::string failAtOperation;

private:
    static platform::FileOperations& real() { return platform::FileOperations::system(); }

    std::string shown(const std::string& path) const {
        std::string relative = path.starts_with(base_) ? path.substr(base_.size()) : path;
        static const std::regex tag("-[0-9]+-[0-9a-f]{8}");
        return std::regex_replace(relative, tag, "-T");
    }

    bool step(std::string operation) {
        operations.push_back(std::move(operation));
        const int number = static_cast<int>(operations.size());
        if (number == killAt || operations.back() == killAtOperation)
            std::raise(SIGKILL);
        return number != failAt && operations.back() != failAtOperation;
    }

    std::string base_;
};

} // namespace kelo::applier::test
