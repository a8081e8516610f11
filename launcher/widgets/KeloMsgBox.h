#pragma once

#include "ui_KeloMsgBox.h"

#include <QDialog>
#include <QString>

#include <functional>

class QAbstractButton;
class QPushButton;

//! The launcher's skinned modal question box: a fixed 317x154 frameless window with
//! the text centred, "确定" and "取消". exec() returns 1 (QDialog::Accepted) for
//! "确定" and 0 for "取消", the close button or Escape.
class KeloMsgBox : public QDialog, public Ui::MsgBox {
    Q_OBJECT

public:
    //! The box is always a top-level window, so it takes no parent.
    explicit KeloMsgBox(const QString& text);

    //! Test seam. While an answerer is set, every box constructed afterwards answers
    //! itself once its modal loop is running: the answerer receives the box's text and
    //! returns true to press "确定", false to press "取消". Pass an empty function to
    //! go back to asking the user. Tests only; GUI thread.
    using TestAnswerer = std::function<bool(const QString& text)>;
    static void setTestAnswerer(TestAnswerer answerer);

public slots:
    void on_buttonBox_clicked(QAbstractButton* btn);

private:
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
};
