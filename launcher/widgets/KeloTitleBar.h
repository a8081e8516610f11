#pragma once

#include "ui_KeloTitleBar.h"

#include <QPoint>
#include <QRect>
#include <QWidget>

class QEvent;
class QMouseEvent;

//! The 28-pixel skinned caption bar of the launcher's frameless windows. It moves,
//! minimizes, maximizes (to the screen's available area) and closes the window it
//! serves; that window's state flags are never changed.
class KeloTitleBar : public QWidget, public Ui::KeloTitleBar {
    Q_OBJECT

public:
    //! The bar serves its parent's parent when the parent has one, else the parent.
    explicit KeloTitleBar(QWidget* parent);
    ~KeloTitleBar() override;

    //! Hides the maximize button, moves the minimize button into its place and turns
    //! double-click maximizing off.
    void hideMaxButton();
    //! Leaves only the single close button visible and turns double-click maximizing off.
    void showOnlyCloseButton();

public slots:
    void setLabelTitle(const QString& text);
    //! Shows the image at `path` as the icon; a path that yields no image keeps the old one.
    void setLabelIco(const QString& path);
    void on_btnOnlyClose_released();
    void on_btnClose_released();
    //! Toggles between the available screen area and the geometry saved before.
    void on_btnMax_clicked();
    void on_btnMin_clicked();

protected:
    bool event(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    void setPressedLook(bool pressed);

    bool maxEnabled = true;
    QRect normalGeometry;
    bool dragging = false;
    QPoint dragOffset;
    bool maximized = false;
    QWidget* hostWindow = nullptr;
};
