/*
 * Produces nginx configuration text for serving the publisher's tree; it returns strings and
 * writes no files. nginxMain produces the top-level file, which keeps its pid file, logs and
 * temporary files in one folder and includes the server file. nginxServer's block includes the
 * maps file, when one is given, ahead of the server block, and includes the locations file inside
 * it. In routed mode, nginxLocations relies on the $kelo_update_answer and $kelo_update_lists
 * variables that nginxMaps defines. Every path is written double-quoted with nginx escapes.
 */
#include "NginxSiteConfig.h"

#include <regex>

namespace kelo::publisher {

namespace {

// nginx takes double-quoted strings with backslash escapes.
std::string quoted(const std::filesystem::path& path) {
    // Backslash-escapes '"', '\' and '$', so that a path containing them stays literal and is not
    // read as a variable; for example, a"b becomes "a\"b".
    std::string text = "\"";
    for (char c : path.string()) {
        if (c == '"' || c == '\\' || c == '$')
            text += '\\';
        text += c;
    }
    return text + "\"";
}

} // namespace

std::string nginxLocations(bool routed) {
    std::string text = "# Kelo update server: the tree made by kelo_publish.\n";
    // In routed mode, try_files serves whatever file the maps chose for $kelo_update_answer, and
    // 404 if it does not exist.
    if (routed) {
        // The list location only matches release folders shaped like digit,digit,digit,four digits
        // and the two list file names. $kelo_update_lists is empty by default, which serves the
        // release's top-level list; for a known base it is bases/BASE/.
        text += "# The version answer for the installed version (?ver=...), chosen by the maps\n"
                "# of kelo-update-maps.conf, which the http block must include.\n"
                "location = /auto_update_new.php {\n"
                "    default_type text/plain;\n"
                "    try_files $kelo_update_answer =404;\n"
                "}\n"
                "# The file list and its manifest for the base the answer named (?base=...).\n"
                "location ~ \"^/OlineUpDate/(?<kelo_release>[0-9],[0-9],[0-9],[0-9]{4})/"
                "(?<kelo_list_file>mft_files|mft_manifest)\\.txt$\" {\n"
                "    types { }\n"
                "    default_type text/plain;\n"
                "    charset utf-8;\n"
                "    try_files /OlineUpDate/$kelo_release/$kelo_update_lists$kelo_list_file.txt "
                "=404;\n"
                "}\n";
    } else {
        // Without routing, every ver value gets the same answer file.
        text += "# The version answer, the same for every installed version (?ver=...).\n"
                "location = /auto_update_new.php {\n"
                "    default_type text/plain;\n"
                "    try_files /" +
                std::string(kVersionAnswerFile) +
                " =404;\n"
                "}\n";
    }
    // Files in the release tree serve .txt as text/plain and everything else as octet-stream,
    // while the final catch-all location refuses any other path with 404.
    text += "# File lists, notes and files. The launcher asks for the first file of a new\n"
            "# folder as \"repos//PATH\"; merged slashes make it the same file.\n"
            "location /OlineUpDate/ {\n"
            "    types { text/plain txt; }\n"
            "    default_type application/octet-stream;\n"
            "    charset utf-8;\n"
            "}\n"
            "location / {\n"
            "    return 404;\n"
            "}\n";
    return text;
}

std::string nginxMaps(const std::vector<std::string>& bases) {
    // An unknown or missing ver falls back to the common answer file, and an unknown base falls
    // back to the empty prefix, so the top-level list is served.
    std::string answers = "map $arg_ver $kelo_update_answer {\n    default /" +
                          std::string(kVersionAnswerFile) + ";\n";
    // The folder of the base's list and manifest below the release.
    std::string lists = "map $arg_base $kelo_update_lists {\n    default \"\";\n";
    for (const std::string& base : bases) {
        // For a base "B", this adds the line "B" /answers/B.txt; to the answer map and the line
        // "B" bases/B/; to the list map.
        answers += "    \"" + base + "\" /" + kAnswersFolder + "/" + base + ".txt;\n";
        lists += "    \"" + base + "\" " + kBaseListsFolder + "/" + base + "/;\n";
    }
    return "# Kelo update server: one answer and one file list per installed version.\n" + answers +
           "}\n" + lists + "}\n";
}

std::string nginxServer(const std::string& baseUrl, const std::filesystem::path& servedTree,
                        const std::filesystem::path& locationsFile,
                        const std::filesystem::path& mapsFile) {
    // Accepts http or https, a host of letters, digits, dots and hyphens, and an optional numeric
    // port.
    static const std::regex form(R"((https?)://([A-Za-z0-9.-]+)(:([0-9]+))?)");
    std::smatch parts;
    std::regex_match(baseUrl, parts, form);
    const bool tls = parts[1] == "https";
    const std::string host = parts[2];
    const std::string port = parts[4].matched ? parts[4].str() : (tls ? "443" : "80");
    const bool address = std::regex_match(host, std::regex(R"([0-9.]+)"));

    // The maps must sit at http level, so they are included before the server block and not inside
    // it; an empty path leaves the include out.
    std::string text = mapsFile.empty() ? "" : "include " + quoted(mapsFile) + ";\n";
    text += "server {\n";
    text +=
        "    listen " + (address ? host + ":" : std::string()) + port + (tls ? " ssl" : "") + ";\n";
    // The certificate settings come from the operator's file, which sits beside the locations
    // file.
    if (tls)
        text += "    # ssl_certificate and ssl_certificate_key of " + host +
                ", kept by the operator.\n"
                "    include " +
                quoted(locationsFile.parent_path() / kTlsSettingsFile) + ";\n";
    text += "    server_name " + host + ";\n";
    text += "    root " + quoted(servedTree) + ";\n";
    // This makes the launcher's "repos//PATH" requests resolve to the same file as a single slash.
    text += "    merge_slashes on;\n";
    text += "    include " + quoted(locationsFile) + ";\n";
    text += "}\n";
    return text;
}

std::string nginxMain(const std::filesystem::path& nginxFolder,
                      const std::filesystem::path& serverFile) {
    // The first line is a comment holding the command that runs nginx with this folder as its
    // prefix.
    std::string text = "# Run: nginx -p " + nginxFolder.string() + " -c " +
                       (nginxFolder / "nginx.conf").string() + " -e " +
                       (nginxFolder / "error.log").string() + "\n";
    text += "worker_processes 1;\n";
    text += "pid " + quoted(nginxFolder / "nginx.pid") + ";\n";
    text += "error_log " + quoted(nginxFolder / "error.log") + ";\n";
    text += "events {\n    worker_connections 256;\n}\n";
    text += "http {\n";
    text += "    access_log " + quoted(nginxFolder / "access.log") + ";\n";
    // Each temporary path goes to its own folder, nginxFolder/tmp/KIND, so that nginx never writes
    // outside nginxFolder.
    for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
        text +=
            "    " + std::string(kind) + "_temp_path " + quoted(nginxFolder / "tmp" / kind) + ";\n";
    text += "    sendfile on;\n";
    text += "    include " + quoted(serverFile) + ";\n";
    text += "}\n";
    return text;
}

} // namespace kelo::publisher
