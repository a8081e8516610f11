#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kelo::publisher {

//! The name of the version answer file below the served tree.
inline constexpr char kVersionAnswerFile[] = "latest_version.txt";

//! The folder below the served tree holding one version answer per base version.
inline constexpr char kAnswersFolder[] = "answers";
//! The folder below a release holding one file list per base version.
inline constexpr char kBaseListsFolder[] = "bases";

//! \return the nginx locations (for a server block whose root is the served tree) that answer
//! "/auto_update_new.php" with the version answer, serve "/OlineUpDate/" with "//" read like
//! "/", and refuse everything else. \p routed: the answer and the file list are chosen by the
//! variables of nginxMaps() (by "ver" and "base" in the query); otherwise one answer for all.
std::string nginxLocations(bool routed = false);

//! \return the http-level maps that route by base version: "ver" of the version request to
//! answers/BASE.txt, "base" of a file list request to bases/BASE/mft_files.txt; any other
//! value to the answer and list that name every file.
std::string nginxMaps(const std::vector<std::string>& bases);

//! The operator's file beside the generated ones with the certificate of an https base
//! address (ssl_certificate, ssl_certificate_key); the publisher never writes it.
inline constexpr char kTlsSettingsFile[] = "kelo-update-tls.conf";

//! \return a server block that listens where \p baseUrl points and includes \p locationsFile,
//! preceded by an include of \p mapsFile when one is given. For https it listens with TLS and
//! includes kTlsSettingsFile from the folder of \p locationsFile.
std::string nginxServer(const std::string& baseUrl, const std::filesystem::path& servedTree,
                        const std::filesystem::path& locationsFile,
                        const std::filesystem::path& mapsFile = {});

//! \return a whole nginx configuration that keeps its pid file, logs and temporary files
//! in \p nginxFolder and includes \p serverFile.
std::string nginxMain(const std::filesystem::path& nginxFolder,
                      const std::filesystem::path& serverFile);

} // namespace kelo::publisher
