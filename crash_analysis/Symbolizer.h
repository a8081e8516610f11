#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelo::crash_analysis {

//! What debug information says of one address; empty members where it says nothing.
struct SourceName {
    std::string function;
    std::string file;
    unsigned line = 0;
};

//! \return one name per address of \p addresses (as the object file's own addresses), from
//! `llvm-symbolizer` run on \p objectFile; empty names when it cannot be run or knows none.
std::vector<SourceName> symbolize(const std::string& objectFile,
                                  const std::vector<std::uint64_t>& addresses);

} // namespace kelo::crash_analysis
