#pragma once

#include <filesystem>
#include <string>

namespace kelo::publisher {

//! The name of the version answer file below the served tree.
inline constexpr char kVersionAnswerFile[] = "latest_version.txt";

//! \return the nginx locations (for a server block whose root is the served tree) that answer
//! "/auto_update_new.php" with the version answer whatever the query, serve "/OlineUpDate/"
//! with "//" read like "/", and refuse everything else.
std::string nginxLocations();

//! \return a server block that listens where \p baseUrl points and includes \p locationsFile.
std::string nginxServer(const std::string& baseUrl, const std::filesystem::path& servedTree,
                        const std::filesystem::path& locationsFile);

//! \return a whole nginx configuration that keeps its pid file, logs and temporary files
//! in \p nginxFolder and includes \p serverFile.
std::string nginxMain(const std::filesystem::path& nginxFolder,
                      const std::filesystem::path& serverFile);

} // namespace kelo::publisher
