/*
 * Drives its host window by hand rather than through window states. Dragging with the left button
 * moves the host by a saved offset. Maximizing saves the host's geometry and sets it to the
 * primary screen's available area, and restoring puts the saved geometry back. The maximize
 * button's style sheet is swapped to match. While the left button is held, the topLeft, top and
 * topRight pieces show their "_pressed" images.
 */
#include "KeloTitleBar.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>

namespace {

// For "btnMax" this yields rules for the normal, hover and pressed states using btnMax.png,
// btnMax_hover.png and btnMax_pressed.png.
QString buttonStyle(const QString& image) {
    const QString rule = QStringLiteral("border-width: 0px;\n"
                                        "border-color: #CCCCCC;\n"
                                        "border-style: solid;\n"
                                        "padding-left: 0px;\n"
                                        "padding-right: 0px;\n"
                                        "background-image: url(:/images/%1%2.png);\n");
    return QStringLiteral("QPushButton {\n") + rule.arg(image, QString()) +
           QStringLiteral("}\nQPushButton::hover {\n") + rule.arg(image, QStringLiteral("_hover")) +
           QStringLiteral("}\nQPushButton::pressed {\n") +
           rule.arg(image, QStringLiteral("_pressed")) + QStringLiteral("}");
}

QString maximizeStyle() {
    return buttonStyle(QStringLiteral("btnMax"));
}

QString restoreStyle() {
    return buttonStyle(QStringLiteral("btnRestore"));
}

} // namespace

KeloTitleBar::KeloTitleBar(QWidget* parent) : QWidget(parent) {
    setupUi(this);
    btnOnlyClose->hide();
    labelIco->setPixmap(QPixmap(QStringLiteral(":/images/Kelo18x18.png")));
    btnMax->setStyleSheet(maximizeStyle());
    if (parent) {
        // A bar without a parent has no host, and every window action below then does nothing.
        hostWindow = parent->parentWidget() ? parent->parentWidget() : parent;
    }
}

KeloTitleBar::~KeloTitleBar() = default;

void KeloTitleBar::hideMaxButton() {
    btnMax->hide();
    btnMin->move(btnMax->pos());
    maxEnabled = false;
}

void KeloTitleBar::showOnlyCloseButton() {
    btnClose->hide();
    btnMax->hide();
    btnMin->hide();
    btnOnlyClose->show();
    maxEnabled = false;
}

void KeloTitleBar::setLabelTitle(const QString& text) {
    labelTitle->setText(text);
}

void KeloTitleBar::setLabelIco(const QString& path) {
    const QPixmap icon(path);
    if (!icon.isNull()) {
        labelIco->setPixmap(icon);
    }
}

void KeloTitleBar::on_btnOnlyClose_released() {
    if (hostWindow) {
        hostWindow->close();
    }
}

void KeloTitleBar::on_btnClose_released() {
    if (hostWindow) {
        hostWindow->close();
    }
}

void KeloTitleBar::on_btnMax_clicked() {
    if (!hostWindow) {
        return;
    }
    // maximized, not the host's window state, decides the direction.
    if (maximized) {
        hostWindow->setGeometry(normalGeometry);
        maximized = false;
        btnMax->setStyleSheet(maximizeStyle());
        return;
    }
    // Always the primary screen, wherever the window is.
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        // With no screen nothing changes, and the bar stays in the normal state.
        return;
    }
    maximized = true;
    btnMax->setStyleSheet(restoreStyle());
    normalGeometry = hostWindow->geometry();
    hostWindow->setGeometry(screen->availableGeometry());
}

void KeloTitleBar::on_btnMin_clicked() {
    if (hostWindow) {
        hostWindow->showMinimized();
    }
}

bool KeloTitleBar::event(QEvent* e) {
    // The double-click is still passed on to QWidget afterwards.
    if (e->type() == QEvent::MouseButtonDblClick && maxEnabled) {
        on_btnMax_clicked();
    }
    return QWidget::event(e);
}

void KeloTitleBar::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !hostWindow) {
        QWidget::mousePressEvent(e);
        return;
    }
    setPressedLook(true);
    // For example, a press at global (500, 300) with the host at (400, 250) gives an offset of
    // (100, 50). A move to (600, 320) then puts the host at (500, 270).
    dragOffset = e->globalPosition().toPoint() - hostWindow->pos();
    dragging = true;
    e->accept();
}

void KeloTitleBar::mouseMoveEvent(QMouseEvent* e) {
    // A maximized window cannot be dragged.
    if (maximized || !dragging) {
        QWidget::mouseMoveEvent(e);
        return;
    }
    hostWindow->move(e->globalPosition().toPoint() - dragOffset);
    e->accept();
}

void KeloTitleBar::mouseReleaseEvent(QMouseEvent* e) {
    // Any button's release resets the look and ends dragging.
    setPressedLook(false);
    dragging = false;
    e->accept();
}

void KeloTitleBar::setPressedLook(bool pressed) {
    const QString suffix = pressed ? QStringLiteral("_pressed") : QString();
    for (QWidget* piece : {static_cast<QWidget*>(topLeft), static_cast<QWidget*>(top),
                           static_cast<QWidget*>(topRight)}) {
        // For example, the piece "top" gets "#top{background-image:
        // url(:/images/top_pressed.png);}" while pressed.
        piece->setStyleSheet(QStringLiteral("#%1{background-image: url(:/images/%1%2.png);}")
                                 .arg(piece->objectName(), suffix));
    }
}
