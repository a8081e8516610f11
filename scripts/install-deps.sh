#!/usr/bin/env bash
# Installs every Debian package that building, testing and the demo need.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends \
  build-essential g++ cmake ninja-build pkg-config git ca-certificates \
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools \
  libgl-dev libvulkan-dev \
  libcurl4-openssl-dev libssl-dev openssl libgtest-dev libgmock-dev googletest \
  nginx-light php-fpm \
  xvfb xauth xdotool x11-utils xfonts-base x11-apps imagemagick openbox \
  fonts-noto-cjk \
  clang-format python3 curl procps util-linux strace libzstd-dev \
  help2man dpkg-dev lintian \
  clang libfuzzer-14-dev openssl \
  llvm \
  g++-mingw-w64-x86-64-posix mingw-w64-tools wine wine64 locales fonts-wqy-zenhei nsis osslsigncode \
  postgresql libpq-dev php-pgsql chromium chromium-driver python3-selenium
# Wine takes its ANSI code page and its file name encoding from the locale: the Windows tests
# run in the Chinese one.
if ! locale -a | grep -qi '^zh_CN\.utf-\?8$'; then
  $SUDO localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
fi
# File lists in the ANSI code page are read in the Chinese 8-bit locale on Linux too.
if ! locale -a | grep -qi '^zh_CN\.gbk$'; then
  $SUDO localedef -i zh_CN -f GBK zh_CN.GBK
fi
