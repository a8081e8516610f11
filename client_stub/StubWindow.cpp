/*
 * Builds the client's small window: a label showing the version above a button whose clicks are
 * forwarded as crashRequested.
 */
#include "StubWindow.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelo::client_stub {

StubWindow::StubWindow(const QString& version, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("KeloTalkStubWindow"));
    setWindowTitle(QStringLiteral("KeloTalk"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("KeloTalk ") + version, this);
    // The object names are fixed so these widgets can be looked up by name with findChild.
    label->setObjectName(QStringLiteral("lblVersion"));
    auto* crash = new QPushButton(QStringLiteral("模拟崩溃"), this);
    crash->setObjectName(QStringLiteral("btnSimulateCrash"));
    layout->addWidget(label);
    layout->addWidget(crash);
    connect(crash, &QPushButton::clicked, this, &StubWindow::crashRequested);
    resize(240, 100);
}

} // namespace kelo::client_stub
