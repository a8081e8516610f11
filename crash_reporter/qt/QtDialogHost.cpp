/*
 * Builds Qt widgets from a dialog template and serves the dialog logic's calls through the
 * DialogHost interface, keyed by control id. The constructor creates the window, measures the
 * template font and calls build, which makes one widget per control, records it in m_items (edits
 * also in m_limiters) and wires widget signals to the handler's OnCommand. runModal attaches a
 * handler, runs OnInitDialog and then the Qt event loop; DialogWindow turns keys, the close box,
 * timers, context menus and posted events into handler calls while m_handler is set. Timers, child
 * dialogs and message boxes are tracked, so endDialog can close the children and runModal can kill
 * the timers on the way out.
 */
#include "QtDialogHost.h"

#include "DialogHandler.h"
#include "EditLimiter.h"
#include "FaultSenderIcon.h"
#include "FaultSenderResources.h"
#include "QtPostTarget.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDialog>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QTimer>

namespace kelo::crash {

//! The window itself: turns Qt's events into the handler's.
class DialogWindow : public QDialog {
public:
    // The host deletes the window in its destructor, so the reference stays valid for the window's
    // life.
    DialogWindow(QtDialogHost& host, QWidget* parent) : QDialog(parent), m_host(host) {}

protected:
    void keyPressEvent(QKeyEvent* event) override {
        DialogHandler* handler = m_host.handler();
        // The keypad modifier alone still counts as plain, so the keypad Enter key also acts on
        // the default.
        const bool plain =
            event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
        if (handler && plain && event->key() == Qt::Key_Escape) {
            // Esc is reported as a click on the cancel id.
            handler->OnCommand(IDCANCEL, BN_CLICKED);
        } else if (handler && plain &&
                   (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
            // A focused push button takes Enter itself; anywhere else it means the default.
            handler->OnCommand(IDOK, BN_CLICKED);
        } else {
            // QWidget's handler rather than QDialog's, so QDialog's own Esc and Enter handling
            // never runs beside the handler's commands; without a handler Esc and Enter do
            // nothing.
            QWidget::keyPressEvent(event);
        }
    }

    void closeEvent(QCloseEvent* event) override {
        // Ignoring the event keeps the window open; what follows is up to the handler's OnClose,
        // and without a handler the close box does nothing.
        event->ignore();
        if (DialogHandler* handler = m_host.handler()) {
            handler->OnClose();
        }
    }

    // Every Qt timer of the window lands here; timerFired maps its id back to a dialog timer id.
    void timerEvent(QTimerEvent* event) override { m_host.timerFired(event->timerId()); }

    void showEvent(QShowEvent* event) override {
        QDialog::showEvent(event);
        // The frame is known only once the window is on screen.
        QTimer::singleShot(0, this, [this] { m_host.applyOuterSize(); });
    }

    void contextMenuEvent(QContextMenuEvent* event) override {
        // A context menu request that reaches the window opens the window menu at the pointer.
        m_host.showSystemMenu(event->globalPos());
    }

    bool event(QEvent* event) override {
        // Messages posted through the post target arrive as this event type and go to
        // OnPostedMessage; the event is consumed even when no handler is attached.
        if (event->type() == PostedMessageEvent::eventType()) {
            const auto* posted = static_cast<PostedMessageEvent*>(event);
            if (DialogHandler* handler = m_host.handler()) {
                handler->OnPostedMessage(posted->message, posted->first, posted->second);
            }
            return true;
        }
        return QDialog::event(event);
    }

private:
    QtDialogHost& m_host;
};

namespace {

// Reports an edit's focus changes as the edit notifications they are.
class FocusWatcher : public QObject {
public:
    FocusWatcher(QWidget* watched, std::function<void(int)> notify)
        : QObject(watched), m_notify(std::move(notify)) {
        // Filters the edit's own events; returning false below lets the edit still handle focus as
        // usual.
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::FocusIn) {
            m_notify(EN_SETFOCUS);
        } else if (event->type() == QEvent::FocusOut) {
            m_notify(EN_KILLFOCUS);
        }
        return false;
    }

private:
    std::function<void(int)> m_notify;
};

QString fromUtf8(const std::string& text) {
    // The size is passed explicitly, so embedded null bytes are kept.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Template texts break lines with CR LF.
QString templateText(const std::string& text) {
    QString converted = fromUtf8(text);
    // Each CR LF pair becomes a single LF, the line break Qt's text widgets use.
    converted.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return converted;
}

QIcon iconResource(int resourceId) {
    // Only the main-frame resource has an icon; any other id gives a null icon.
    return resourceId == IDR_MAINFRAME ? faultSenderIcon() : QIcon();
}

ScreenRect screenRectOf(const QRect& rect) {
    // Right and bottom are taken as left plus width and top plus height, one past what
    // QRect::right() and QRect::bottom() return.
    return ScreenRect{rect.left(), rect.top(), rect.left() + rect.width(),
                      rect.top() + rect.height()};
}

} // namespace

// m_units measures the same font that build later sets on the window, so unit sizes match what the
// widgets draw with.
QtDialogHost::QtDialogHost(const DialogTemplate& dialogTemplate, QWidget* parent)
    : m_window(new DialogWindow(*this, parent)),
      m_units(DialogUnits::dialogFont(QString::fromStdString(dialogTemplate.fontFace),
                                      dialogTemplate.fontPoints)) {
    // The post target points at the window, so posted messages are delivered through its event
    // queue.
    m_postTarget = std::make_shared<QtPostTarget>(m_window.data());
    build(dialogTemplate);
}

QtDialogHost::~QtDialogHost() {
    // The post target is shared and can be held after the host is gone, so it is detached before
    // the window it points at is deleted.
    m_postTarget->detach();
    // If a parent has already deleted the window, the QPointer gives null and the delete does
    // nothing.
    delete m_window.data();
}

void QtDialogHost::build(const DialogTemplate& dialogTemplate) {
    QDialog* window = m_window;
    window->setFont(DialogUnits::dialogFont(QString::fromStdString(dialogTemplate.fontFace),
                                            dialogTemplate.fontPoints));
    window->setObjectName(QStringLiteral("dialog%1").arg(dialogTemplate.id));
    window->setWindowTitle(fromUtf8(dialogTemplate.caption));
    // With a parent the window is a Qt::Dialog over its owner, without one a top-level Qt::Window;
    // CustomizeWindowHint keeps the title bar to the listed hints, so there is no maximize button.
    Qt::WindowFlags flags = (window->parentWidget() ? Qt::Dialog : Qt::Window) |
                            Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (dialogTemplate.minimizeBox) {
        flags |= Qt::WindowMinimizeButtonHint;
    }
    window->setWindowFlags(flags);
    // The template size in dialog units becomes a fixed client size that the user cannot resize.
    window->setFixedSize(m_units.toPixelsX(dialogTemplate.width),
                         m_units.toPixelsY(dialogTemplate.height));

    m_systemMenu = new QMenu(window);
    m_systemMenu->setObjectName(QStringLiteral("systemMenu"));
    // Alt+Space opens the window menu at the client area's top-left corner, in place of a
    // title-bar menu.
    auto* menuKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), window);
    QObject::connect(menuKey, &QShortcut::activated, window,
                     [this] { showSystemMenu(m_window->mapToGlobal(QPoint(0, 0))); });

    // Tab order follows the template order of tab-stop controls; the first becomes the initial
    // focus target.
    QWidget* previousTabStop = nullptr;
    std::vector<QWidget*> groupBoxes;
    for (const DialogControl& control : dialogTemplate.controls) {
        const int id = control.id;
        // Each control's notifications go to OnCommand with its id, and are dropped while no
        // handler is attached, that is outside runModal.
        auto command = [this, id](int code) {
            if (m_handler) {
                m_handler->OnCommand(id, code);
            }
        };
        QWidget* widget = nullptr;
        switch (control.kind) {
        case ControlKind::PushButton:
        case ControlKind::DefaultPushButton: {
            auto* button = new QPushButton(fromUtf8(control.text), window);
            // Every push button is auto-default, so a focused one takes Enter; only the template's
            // default button is marked as the default.
            button->setAutoDefault(true);
            button->setDefault(control.kind == ControlKind::DefaultPushButton);
            QObject::connect(button, &QPushButton::clicked, window,
                             [command] { command(BN_CLICKED); });
            widget = button;
            break;
        }
        case ControlKind::CheckBox: {
            auto* box = new QCheckBox(fromUtf8(control.text), window);
            // clicked fires on user toggles but not on setChecked, so the logic's own changes are
            // not reported back to it.
            QObject::connect(box, &QCheckBox::clicked, window, [command] { command(BN_CLICKED); });
            widget = box;
            break;
        }
        case ControlKind::Edit: {
            // The limit message opens a box: let the edit finish its change first.
            auto changed = [command] { command(EN_CHANGE); };
            auto full = [this, command] {
                // The zero timer runs the notification after textChanged has returned, and drops
                // it if the window is gone by then.
                QTimer::singleShot(0, m_window, [command] { command(EN_MAXTEXT); });
            };
            if (control.styles & MultiLine) {
                auto* edit = new QPlainTextEdit(window);
                // AutoHScroll on a multi-line edit turns wrapping off; without it lines wrap at
                // the widget's width, and the horizontal bar stays off either way.
                edit->setLineWrapMode((control.styles & AutoHScroll) ? QPlainTextEdit::NoWrap
                                                                     : QPlainTextEdit::WidgetWidth);
                edit->setVerticalScrollBarPolicy(
                    (control.styles & VScrollBar) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
                edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                // Tab moves the focus instead of inserting a tab character.
                edit->setTabChangesFocus(true);
                // The limiter is parented to the edit and deleted with it; m_limiters only points
                // at it.
                m_limiters[id] = new EditLimiter(edit, changed, full);
                widget = edit;
            } else {
                auto* edit = new QLineEdit(window);
                // Only a template edit with the border style gets a framed line edit.
                edit->setFrame(control.styles & Border);
                m_limiters[id] = new EditLimiter(edit, changed, full);
                widget = edit;
            }
            // Also parented to the edit; reports EN_SETFOCUS and EN_KILLFOCUS through the same
            // command.
            new FocusWatcher(widget, command);
            break;
        }
        case ControlKind::StaticText: {
            auto* label = new QLabel(templateText(control.text), window);
            // Plain text, so template text is never read as rich-text markup.
            label->setTextFormat(Qt::PlainText);
            label->setWordWrap(true);
            label->setAlignment(((control.styles & Centred) ? Qt::AlignHCenter : Qt::AlignLeft) |
                                Qt::AlignTop);
            widget = label;
            break;
        }
        case ControlKind::ProgressBar: {
            auto* bar = new QProgressBar(window);
            // setProgress positions run from 0 to 100; a value outside leaves the bar unchanged.
            bar->setRange(0, 100);
            bar->setValue(0);
            bar->setTextVisible(false);
            widget = bar;
            break;
        }
        case ControlKind::GroupBox:
            widget = new QGroupBox(fromUtf8(control.text), window);
            // Collected so they can be put beneath the other controls once all are built.
            groupBoxes.push_back(widget);
            break;
        case ControlKind::EtchedLine: {
            auto* line = new QFrame(window);
            line->setFrameShape(QFrame::HLine);
            line->setFrameShadow((control.styles & Sunken) ? QFrame::Sunken : QFrame::Plain);
            widget = line;
            break;
        }
        case ControlKind::Icon: {
            auto* label = new QLabel(window);
            label->setPixmap(iconResource(std::stoi(control.text)).pixmap(32, 32));
            widget = label;
            break;
        }
        }
        // Each control's rectangle is converted from dialog units with the template font's
        // metrics.
        QRect geometry = m_units.toPixels(control.x, control.y, control.width, control.height);
        if (control.kind == ControlKind::Icon) {
            geometry.setSize(QSize(32, 32)); // icons keep their own size
        }
        widget->setGeometry(geometry);
        // A control with a negative id is built but never named or found by id later.
        if (id >= 0) {
            widget->setObjectName(QStringLiteral("item%1").arg(id));
            m_items[id] = widget;
        }
        if (control.styles & TabStop) {
            // Controls that are not tab stops get no keyboard focus at all, not even by a click.
            widget->setFocusPolicy(Qt::StrongFocus);
            if (previousTabStop) {
                QWidget::setTabOrder(previousTabStop, widget);
            } else {
                m_firstTabStop = widget;
            }
            previousTabStop = widget;
        } else {
            widget->setFocusPolicy(Qt::NoFocus);
        }
        // Hidden controls are built but stay hidden until showItem shows them.
        widget->setVisible(!(control.styles & Hidden));
    }
    // A group box only frames what lies over it.
    for (QWidget* box : groupBoxes) {
        // Lowering puts each box under the controls it frames whatever the template order, and
        // mouse transparency lets clicks pass through to them.
        box->lower();
        box->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
}

int QtDialogHost::runModal(DialogHandler& handler) {
    // The handler is set before Attach and OnInitDialog, so calls made there already reach it.
    m_handler = &handler;
    handler.Attach(*this);
    bool ended = false;
    int result = IDCANCEL;
    // The connection catches an endDialog made inside OnInitDialog, before exec starts: the window
    // is then never shown and the code given is the result.
    const QMetaObject::Connection finished =
        QObject::connect(m_window, &QDialog::finished, m_window, [&ended, &result](int code) {
            ended = true;
            result = code;
        });
    // A true result from OnInitDialog asks for focus on the first tab stop.
    if (handler.OnInitDialog() && m_firstTabStop) {
        m_firstTabStop->setFocus();
    }
    if (!ended) {
        // Centred over the owner, or on the screen for a window of its own.
        const QRect area = m_window->parentWidget()
                               ? m_window->parentWidget()->frameGeometry()
                               : QGuiApplication::primaryScreen()->availableGeometry();
        // Centring uses the client size, as the frame is not known before the window is shown.
        m_window->move(area.center() - QPoint(m_window->width() / 2, m_window->height() / 2));
        result = m_window->exec();
    }
    // OnDestroy runs while m_handler is still set and the timers still exist; after it every Qt
    // timer is killed and the handler cleared, so no timer or posted event reaches a handler that
    // has gone.
    QObject::disconnect(finished);
    handler.OnDestroy();
    for (const auto& [id, qtId] : m_timers) {
        m_window->killTimer(qtId);
    }
    m_timers.clear();
    m_handler = nullptr;
    return result;
}

int QtDialogHost::runChildDialog(const DialogTemplate& child, DialogHandler& handler) {
    // The child host lives on this stack frame; its window is parented to this one and deleted
    // when runChildDialog returns.
    QtDialogHost childHost(child, m_window);
    // Tracked so that endDialog on this host can close the child while it runs.
    m_modalChildren.emplace_back(childHost.window());
    const int result = childHost.runModal(handler);
    std::erase_if(m_modalChildren, [](const QPointer<QDialog>& d) { return d.isNull(); });
    return result;
}

void QtDialogHost::closeModalChildren() {
    // Newest first, so each closes over a parent still open.
    for (auto it = m_modalChildren.rbegin(); it != m_modalChildren.rend(); ++it) {
        // Entries whose dialog is already gone are skipped.
        if (!it->isNull()) {
            (*it)->done(IDCANCEL);
        }
    }
}

void QtDialogHost::endDialog(int result) {
    // An unattended close must not wait for a box nobody will answer.
    closeModalChildren();
    // done ends a running exec, or, before exec, sets runModal's result through the finished
    // signal.
    m_window->done(result);
}

void QtDialogHost::postQuit() {
    // Quitting ends the dialog with IDCANCEL, children included.
    endDialog(IDCANCEL);
}

void QtDialogHost::setItemText(int id, const std::string& text) {
    // An unknown id gives null, which every cast below turns into nothing done.
    QWidget* widget = item(id);
    const QString converted = templateText(text);
    // The widget's type picks the setter; progress bars and lines ignore text.
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(converted);
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(converted);
    } else if (auto* line = qobject_cast<QLineEdit*>(widget)) {
        line->setText(converted);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
        plain->setPlainText(converted);
    } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
        box->setTitle(converted);
    }
}

std::string QtDialogHost::itemLocalText(int id) const {
    QByteArray bytes;
    // Edits give their text as the limiter counts it, with CR LF breaks; buttons and labels give
    // their shown text; any other id gives an empty string.
    if (EditLimiter* limiter = limiterOf(id)) {
        bytes = limiter->localText();
    } else if (auto* button = qobject_cast<QAbstractButton*>(item(id))) {
        bytes = button->text().toLocal8Bit();
    } else if (auto* label = qobject_cast<QLabel*>(item(id))) {
        bytes = label->text().toLocal8Bit();
    }
    return bytes.toStdString();
}

void QtDialogHost::enableItem(int id, bool enabled) {
    if (QWidget* widget = item(id)) {
        widget->setEnabled(enabled);
    }
}

void QtDialogHost::showItem(int id, bool shown) {
    if (QWidget* widget = item(id)) {
        widget->setVisible(shown);
    }
}

void QtDialogHost::setChecked(int id, bool checked) {
    if (auto* box = qobject_cast<QAbstractButton*>(item(id))) {
        box->setChecked(checked);
    }
}

bool QtDialogHost::isChecked(int id) const {
    const auto* box = qobject_cast<QAbstractButton*>(item(id));
    return box && box->isChecked();
}

void QtDialogHost::setProgress(int id, int position) {
    if (auto* bar = qobject_cast<QProgressBar*>(item(id))) {
        bar->setValue(position);
    }
}

void QtDialogHost::setTextLimit(int id, int bytes) {
    if (EditLimiter* limiter = limiterOf(id)) {
        limiter->setLimit(bytes);
    }
}

ScreenRect QtDialogHost::windowRect() const {
    return screenRectOf(m_window->frameGeometry());
}

ScreenRect QtDialogHost::itemWindowRect(int id) const {
    const QWidget* widget = item(id);
    if (!widget) {
        return {};
    }
    // The control's rectangle in global coordinates, with no frame around it.
    return screenRectOf(QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()));
}

void QtDialogHost::resizeWindow(int width, int height) {
    // Kept as the outer edges' place relative to the client area, so that a frame that
    // only becomes known once the window is shown still ends where the logic asked.
    const QRect frame = m_window->frameGeometry();
    const QRect client = m_window->geometry();
    // Example: frame at x 100, client at x 108 and width 300 put the frame's right edge at 100 +
    // 300 = 400, stored as 292 in client terms.
    m_outerEdges =
        QPoint(frame.left() + width - client.left(), frame.top() + height - client.top());
    applyOuterSize();
}

void QtDialogHost::applyOuterSize() {
    // Null until resizeWindow is called, so a shown window keeps its template size.
    if (m_outerEdges.isNull()) {
        return;
    }
    const QRect frame = m_window->frameGeometry();
    const QRect client = m_window->geometry();
    // Subtracting the frame's right and bottom border widths leaves the client size: with the edge
    // at 292 and a 4-pixel right border, the client width becomes 288.
    m_window->setFixedSize(m_outerEdges.x() - (frame.right() - client.right()),
                           m_outerEdges.y() - (frame.bottom() - client.bottom()));
}

bool QtDialogHost::appendSystemMenuItem(int commandId, const std::string& text) {
    // Each appended item follows a separator, the first one included.
    m_systemMenu->addSeparator();
    QAction* action = m_systemMenu->addAction(fromUtf8(text));
    // The command id travels in the action's data and is read back in showSystemMenu.
    action->setData(commandId);
    action->setObjectName(QStringLiteral("systemCommand%1").arg(commandId));
    return true;
}

void QtDialogHost::showSystemMenu(const QPoint& globalPosition) {
    // With no items appended, neither a right click nor Alt+Space shows an empty menu.
    if (m_systemMenu->actions().isEmpty()) {
        return;
    }
    // The command runs once the menu has closed, as a chosen menu item does.
    QAction* chosen = m_systemMenu->exec(globalPosition);
    if (chosen && m_handler) {
        m_handler->OnSysCommand(chosen->data().toInt());
    }
}

void QtDialogHost::setIcon(int resourceId) {
    m_window->setWindowIcon(iconResource(resourceId));
}

void QtDialogHost::startTimer(unsigned id, int periodMs) {
    // Starting an id that is already running replaces its Qt timer instead of running two.
    killTimer(id);
    m_timers[id] = m_window->startTimer(periodMs);
}

void QtDialogHost::killTimer(unsigned id) {
    const auto found = m_timers.find(id);
    if (found != m_timers.end()) {
        m_window->killTimer(found->second);
        m_timers.erase(found);
    }
}

void QtDialogHost::timerFired(int qtTimerId) {
    // A Qt timer id not in the map is ignored.
    for (const auto& [id, qtId] : m_timers) {
        if (qtId == qtTimerId) {
            if (m_handler) {
                m_handler->OnTimer(id);
            }
            return;
        }
    }
}

std::shared_ptr<PostTarget> QtDialogHost::postTarget() {
    return m_postTarget;
}

int QtDialogHost::messageBox(const std::string& text, const std::string& caption,
                             BoxButtons buttons, BoxIcon icon, bool owned) {
    // Indexed by BoxIcon's value, so this list's order must follow the enum's.
    static const QMessageBox::Icon icons[] = {QMessageBox::Information, QMessageBox::Warning,
                                              QMessageBox::Critical, QMessageBox::Question};
    QMessageBox box(icons[static_cast<int>(icon)], fromUtf8(caption), fromUtf8(text),
                    QMessageBox::NoButton, owned ? m_window.data() : nullptr);
    box.setObjectName(QStringLiteral("messageBox"));
    box.setWindowIcon(m_window->windowIcon());
    if (buttons == BoxButtons::YesNo) {
        box.addButton(QMessageBox::Yes)->setText(QStringLiteral("是(&Y)"));
        QAbstractButton* no = box.addButton(QMessageBox::No);
        no->setText(QStringLiteral("否(&N)"));
        // Esc answers with the No button.
        box.setEscapeButton(no);
    } else {
        box.addButton(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    }
    // Tracked as a modal child so endDialog closes it; any answer other than Yes then counts as
    // IDNO for a yes/no box.
    m_modalChildren.emplace_back(&box);
    const int answer = box.exec();
    // Removes this box's entry, found by address, along with any whose dialog is gone.
    std::erase_if(m_modalChildren,
                  [&box](const QPointer<QDialog>& d) { return d.isNull() || d == &box; });
    if (buttons == BoxButtons::YesNo) {
        return answer == QMessageBox::Yes ? IDYES : IDNO;
    }
    // An OK box returns IDOK however it was closed.
    return IDOK;
}

QDialog* QtDialogHost::window() const {
    return m_window;
}

QWidget* QtDialogHost::item(int id) const {
    const auto found = m_items.find(id);
    return found == m_items.end() ? nullptr : found->second;
}

EditLimiter* QtDialogHost::limiterOf(int id) const {
    const auto found = m_limiters.find(id);
    return found == m_limiters.end() ? nullptr : found->second;
}

} // namespace kelo::crash
