#pragma once

namespace kelo::installation {

//! Names inside an installation folder that the launcher, the applier, the recovery and the
//! publisher agree on.
inline constexpr char kApplierExeName[] = "mftapply.exe";
//! The staging folder the launcher downloads an update into, below the installation folder.
inline constexpr char kStagingFolderName[] = "mftapply";

} // namespace kelo::installation
