#pragma once

#include <QString>
#include <QtGlobal>

//! One entry line of the update's file list.
struct stMFTFileInfo {
    //! "+" fetches and installs the file; any other action removes the installed one.
    QString action;
    //! Relative to the installation folder, "/" between folder names.
    QString path;
    //! In bytes; 0 when the field is not a number.
    qint32 size = 0;
};
