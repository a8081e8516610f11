/*
 * Builds a frameless dialog skinned with a background image, a rounded mask and a title bar with a
 * single close button. OK and Cancel clicks are mapped to accept() and reject(). One answerer
 * function, stored in a function-local static, is shared by all boxes. When it is set, each
 * constructor asks it about its own text and attaches a ClickWhenShown filter. That filter presses
 * the chosen button once the dialog is shown.
 */
#include "KeloMsgBox.h"

#include "roundedWindowMask.h"

#include <QCoreApplication>
#include <QEvent>
#include <QIcon>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>

namespace {

// Created on first use and shared by every box in the process.
KeloMsgBox::TestAnswerer& testAnswerer() {
    static KeloMsgBox::TestAnswerer answerer;
    return answerer;
}

// Clicks a button once the box it watches has been shown, i.e. from inside exec().
class ClickWhenShown : public QObject {
public:
    // Parented to the box, so the filter is destroyed with it.
    ClickWhenShown(QWidget* box, QPushButton* button) : QObject(box), button(button) {
        box->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Show) {
            // Queued, so the click is delivered later by the event loop that exec() runs, not
            // during the show itself.
            QMetaObject::invokeMethod(button, &QPushButton::click, Qt::QueuedConnection);
            // Removed after the first Show, so showing the box again does not click again.
            watched->removeEventFilter(this);
        }
        return false;
    }

private:
    QPushButton* button;
};

} // namespace

KeloMsgBox::KeloMsgBox(const QString& text) : QDialog(nullptr) {
    setupUi(this);

    QPalette skin = palette();
    // The background is loaded from an images folder beside the executable, not from the
    // resources.
    skin.setBrush(QPalette::Window, QBrush(QPixmap(QCoreApplication::applicationDirPath() +
                                                   QStringLiteral("/images/QMsgBox_bg.png"))));
    setWindowTitle(tr("提示"));
    setWindowFlags(Qt::FramelessWindowHint);
    setStyleSheet(QStringLiteral("margin: 0px 0px 0px 0px;"));
    setPalette(skin);
    // The mask follows the size at this point, the one setupUi gave the dialog.
    setMask(roundedWindowMask(rect()));

    widgetTitle->setLabelTitle(tr("提示"));
    widgetTitle->setLabelIco(QStringLiteral(":/images/msgBoxIcon.png"));
    widgetTitle->showOnlyCloseButton();

    labelIcon->setPixmap(QPixmap(tr(":/images/critical.png")));
    labelText->setText(text);

    // Desktop styles that put stock icons on dialog buttons would crowd the skin's
    // 69x21 plates; the buttons show their text only.
    btnOK = buttonBox->button(QDialogButtonBox::Ok);
    btnOK->setIcon(QIcon());
    btnOK->setText(tr("确定"));
    btnOK->setFocusPolicy(Qt::NoFocus);
    btnOK->setFixedSize(69, 21);

    btnCancel = buttonBox->button(QDialogButtonBox::Cancel);
    btnCancel->setIcon(QIcon());
    btnCancel->setText(tr("取消"));
    btnCancel->setFocusPolicy(Qt::NoFocus);
    btnCancel->setFixedSize(69, 21);

    if (testAnswerer()) {
        // The answerer is asked once, here; replacing it later does not change boxes already
        // built.
        new ClickWhenShown(this, testAnswerer()(text) ? btnOK : btnCancel);
    }
}

void KeloMsgBox::setTestAnswerer(TestAnswerer answerer) {
    testAnswerer() = std::move(answerer);
}

void KeloMsgBox::on_buttonBox_clicked(QAbstractButton* btn) {
    // Buttons that are neither OK nor Cancel give NoButton and are ignored.
    switch (buttonBox->standardButton(btn)) {
    case QDialogButtonBox::Ok:
        accept();
        break;
    case QDialogButtonBox::Cancel:
        reject();
        break;
    default:
        break;
    }
}
