#pragma once

#include "LimitedChild.h"
#include "PgConnection.h"

#include <filesystem>
#include <string>

namespace kelo::collector {

struct ProcessorSettings {
    std::filesystem::path dumpStore{};
    std::filesystem::path signatureProgram{}; //!< prints the verdict lines for one dump
    std::filesystem::path symbols{};          //!< passed as --symbols when set
    ChildLimits limits{};
    int maxAttempts = 3; //!< a report whose dump failed this often is given up
    std::chrono::seconds retryDelay{30};
};

//! Takes waiting reports one at a time, has the signature program read each dump under
//! limits, and stores its verdict. One bad dump costs at most its attempts: it never stops
//! the processor nor is it tried forever.
class ReportProcessor {
public:
    ReportProcessor(PgConnection& database, ProcessorSettings settings);

    //! Processes one waiting report (none taken by another processor).
    //! \return false when none was waiting.
    //! \throw PgError when the database fails.
    bool processOne();

private:
    struct Claim {
        std::string id;
        std::string sha256;
        int attempts = 0;
    };
    bool claim(Claim& claim);
    void storeVerdict(const Claim& claim, const struct SignatureVerdict& verdict);
    void storeFailure(const Claim& claim, const std::string& reason);

    PgConnection& m_database;
    ProcessorSettings m_settings;
};

} // namespace kelo::collector
