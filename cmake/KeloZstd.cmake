# zstd as the target kelo::zstd: Debian's libzstd-dev on Linux; on Windows the static decoder
# that scripts/windows-zstd.sh cross-builds, found through CMAKE_PREFIX_PATH.
find_path(KELO_ZSTD_INCLUDE_DIR zstd.h REQUIRED)
if(WIN32)
  find_library(KELO_ZSTD_LIBRARY NAMES libzstd.a zstd REQUIRED)
else()
  find_library(KELO_ZSTD_LIBRARY NAMES zstd REQUIRED)
endif()
add_library(kelo::zstd UNKNOWN IMPORTED)
set_target_properties(kelo::zstd PROPERTIES IMPORTED_LOCATION "${KELO_ZSTD_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${KELO_ZSTD_INCLUDE_DIR}")
