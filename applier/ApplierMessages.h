#pragma once

#include <string>

namespace kelo::applier {

//! The applier's notices, shown with the caption kNoticeCaption.
inline constexpr char kNoticeCaption[] = "Kelo";
inline constexpr char kListMissing[] = "无法找到更新信息文件 ！";
inline constexpr char kListUnreadable[] = "无法读取更新信息文件 ！";
inline constexpr char kListInvalid[] = "无法验证更新信息文件，您可能需要重新下载更新 ！";
inline constexpr char kFolderNotCreated[] = "无法创建更新文件目录，您可能需要重新下载更新 ！";
inline constexpr char kUpdateNotApplied[] = "无法应用更新，请重新启动更新 ！";
inline constexpr char kVersionNotWritten[] = "无法更新版本信息，请重新启动更新 ！";

//! \return the notice that the installation folder \p folder (UTF-8) is open to other users.
inline std::string folderOpenToOthersNotice(const std::string& folder) {
    return "其他用户也可以修改文件夹 " + folder + "，因此无法在其中应用更新 ！";
}

} // namespace kelo::applier
