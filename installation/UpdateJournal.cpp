/*
 * Turns an update journal into text and back, and writes it so that it is on disk whole or not at
 * all. text() writes a header line, a state line, a version line, one line per step and an "end"
 * line. parse() accepts only that shape and refuses the whole journal over any bad line, including
 * a step whose names stray from its target and that target's temporary names. writeJournal()
 * writes a draft under journalDraftName(tag), flushes it, renames it over the journal, then
 * flushes the folder.
 */
#include "UpdateJournal.h"

#include "EntryPathRule.h"
#include "TextSplit.h"
#include "VersionPattern.h"

#include "kelo/platform/FileOperations.h"

namespace kelo::installation {

namespace {

constexpr std::string_view kHeader = "kelo-update-journal 1";
constexpr std::string_view kEnd = "end";

// A journal names only files inside the installation folder, under the names the transaction
// gives them: a planted one must not move or delete anything else.
bool isTemporaryNameOf(std::string_view name, std::string_view target, std::string_view mark) {
    // With target "bin/a.dll" and mark kFreshSuffix, the name "bin/a.dll.mftapply-new-3f2a" leaves
    // the tag "3f2a" and passes. An empty tag, or one holding a separator, a dot or a capital
    // letter, fails, so the name cannot leave the target's folder.
    if (!name.starts_with(target) || !name.substr(target.size()).starts_with(mark))
        return false;
    const std::string_view tag = name.substr(target.size() + mark.size());
    return !tag.empty() && tag.find_first_not_of("0123456789abcdef-") == std::string_view::npos;
}

bool namesOnlyItsOwnFiles(const JournalStep& step) {
    // The target must pass the entry path rule. The name a step's kind leaves empty (fresh for D,
    // aside for A) is not checked; the other name must be that target's own temporary name.
    return !update_format::entryPathProblem(step.target) &&
           (step.kind == JournalStep::Kind::Remove ||
            isTemporaryNameOf(step.fresh, step.target, kFreshSuffix)) &&
           (step.kind == JournalStep::Kind::Add ||
            isTemporaryNameOf(step.aside, step.target, kAsideSuffix));
}

std::optional<JournalStep> parseStep(std::string_view line) {
    const std::vector<std::string_view> words = update_format::splitFields(line);
    JournalStep step;
    if (words.size() == 4 && words[0] == "R") {
        step = {JournalStep::Kind::Replace, std::string(words[1]), std::string(words[2]),
                std::string(words[3])};
    } else if (words.size() == 3 && words[0] == "A") {
        step = {JournalStep::Kind::Add, std::string(words[1]), std::string(words[2]), {}};
    } else if (words.size() == 3 && words[0] == "D") {
        step = {JournalStep::Kind::Remove, std::string(words[1]), {}, std::string(words[2])};
    } else {
        return std::nullopt;
    }
    // A matching field count is not enough on its own: every field must also be non-empty.
    for (const std::string_view word : words) {
        if (word.empty())
            return std::nullopt;
    }
    if (!namesOnlyItsOwnFiles(step))
        return std::nullopt;
    return step;
}

} // namespace

std::string UpdateJournal::text() const {
    // Entry paths hold no blank, so a blank separates the fields; the version, which may hold
    // one, ends its line.
    std::string out{kHeader};
    out += "\nstate ";
    out += state == State::Committed ? "committed" : "prepared";
    out += "\nversion " + version + "\n";
    for (const JournalStep& step : steps) {
        switch (step.kind) {
        case JournalStep::Kind::Replace:
            out += "R " + step.target + " " + step.fresh + " " + step.aside + "\n";
            break;
        case JournalStep::Kind::Add:
            out += "A " + step.target + " " + step.fresh + "\n";
            break;
        case JournalStep::Kind::Remove:
            out += "D " + step.target + " " + step.aside + "\n";
            break;
        }
    }
    out += kEnd;
    out += "\n";
    return out;
}

std::optional<UpdateJournal> UpdateJournal::parse(std::string_view text) {
    // A last line without its newline is what a write cut short would leave, so such a text is
    // refused before any line is read.
    if (!text.empty() && !text.ends_with('\n'))
        return std::nullopt; // a whole journal ends every line
    const std::vector<std::string_view> lines = update_format::splitLines(text);
    // Four lines is the least a whole journal has: header, state, version and end, with no steps
    // between them.
    if (lines.size() < 4 || lines[0] != kHeader || lines.back() != kEnd ||
        !lines[2].starts_with("version "))
        return std::nullopt;

    UpdateJournal journal;
    if (lines[1] == "state committed")
        journal.state = State::Committed;
    else if (lines[1] != "state prepared")
        return std::nullopt;
    // Eight is the length of "version "; the rest of the line, blanks included, is the version.
    journal.version = std::string(lines[2].substr(8));
    if (!update_format::isVersionString(journal.version))
        return std::nullopt;
    // The lines from the fourth up to the end line, not including it, are steps; one bad step
    // refuses the whole journal.
    for (std::size_t i = 3; i + 1 < lines.size(); ++i) {
        std::optional<JournalStep> step = parseStep(lines[i]);
        if (!step)
            return std::nullopt;
        journal.steps.push_back(std::move(*step));
    }
    return journal;
}

std::string journalDraftName(const std::string& tag) {
    return std::string(kJournalName) + "-" + tag;
}

bool writeJournal(platform::FileOperations& files, const std::string& installFolder,
                  const UpdateJournal& journal, const std::string& tag) {
    const std::string draft = installFolder + journalDraftName(tag);
    // Only the rename touches the journal itself, so a failure before it leaves the old journal
    // whole. The folder flush then makes the rename durable.
    if (files.writeNewFile(draft, journal.text()) && files.flushFile(draft) &&
        files.rename(draft, installFolder + kJournalName))
        return files.flushFolder(installFolder);
    files.deleteFile(draft);
    return false;
}

} // namespace kelo::installation
