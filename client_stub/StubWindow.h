#pragma once

#include <QWidget>

namespace kelo::client_stub {

// The stand-in's window: its title, its version and a button that simulates a crash.
class StubWindow : public QWidget {
    Q_OBJECT

public:
    explicit StubWindow(const QString& version, QWidget* parent = nullptr);

signals:
    void crashRequested();
};

} // namespace kelo::client_stub
