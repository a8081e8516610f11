/*
 * Turns named stack frames into text: a short per-frame key used in the crash signature, a fuller
 * line for reading, and the signature itself. The signature joins the frame keys after dropping
 * the leading frames that belong to crash handling rather than to the crash.
 */
#include "CrashSignature.h"

#include <array>
#include <cstdio>
#include <string_view>

namespace kelo::crash_analysis {

namespace {

std::string hexNumber(std::uint64_t value) {
    // 24 bytes hold "0x", sixteen hex digits and the terminator.
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

std::string baseName(const std::string& path) {
    // Both slash kinds are cut, so Unix and Windows paths both give their last part.
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::string frameSignature(const NamedFrame& frame) {
    if (!frame.source.function.empty())
        return frame.source.function;
    if (!frame.source.file.empty())
        return baseName(frame.source.file) + "#" + std::to_string(frame.source.line);
    if (!frame.module.empty())
        return frame.module + "@" + hexNumber(frame.moduleOffset);
    return "@" + hexNumber(frame.address);
}

std::string frameText(const NamedFrame& frame) {
    if (frame.module.empty())
        return "@" + hexNumber(frame.address);
    if (frame.source.function.empty() && frame.source.file.empty())
        return frame.module + "@" + hexNumber(frame.moduleOffset);
    std::string text = frame.module + "!" +
                       (frame.source.function.empty() ? std::string("??") : frame.source.function);
    if (!frame.source.file.empty())
        text += " (" + baseName(frame.source.file) + ":" + std::to_string(frame.source.line) + ")";
    return text;
}

bool isCrashHandlingFrame(const NamedFrame& frame) {
    static constexpr std::array<std::string_view, 4> prefixes = {
        "kelo::platform::crash_handler::", "__restore_rt", "__pthread_kill",
        "KiUserExceptionDispatcher"};
    static constexpr std::array<std::string_view, 8> names = {"raise",
                                                              "abort",
                                                              "pthread_kill",
                                                              "__kernel_rt_sigreturn",
                                                              "RaiseException",
                                                              "RtlRaiseException",
                                                              "UnhandledExceptionFilter",
                                                              "MiniDumpWriteDump"};
    // An empty function name never matches, since no prefix or name is empty.
    const std::string& function = frame.source.function;
    for (const std::string_view prefix : prefixes) {
        if (function.starts_with(prefix))
            return true;
    }
    for (const std::string_view name : names) {
        if (function == name)
            return true;
    }
    return false;
}

std::string crashSignature(const std::vector<NamedFrame>& frames) {
    std::string signature;
    bool handling = true;
    for (const NamedFrame& frame : frames) {
        // Once one frame is not crash handling, handling stays false, so only the leading run is
        // skipped. E.g. raise, abort, foo, raise, main gives "foo | raise | main". If every frame
        // is handling, the signature is empty.
        handling = handling && isCrashHandlingFrame(frame);
        if (handling)
            continue;
        if (!signature.empty())
            signature += " | ";
        signature += frameSignature(frame);
    }
    return signature;
}

} // namespace kelo::crash_analysis
