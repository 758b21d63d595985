#include "ReaderKeys.h"

#include <QAccessible>
#include <QKeyEvent>

#ifdef Q_OS_LINUX
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <unordered_map>

namespace {

// A key as AT-SPI's device event controller takes it: (uinnisb).
struct DeviceEvent {
    quint32 type = 0; // 0 pressed, 1 released
    qint32 id = 0;    // the key symbol
    qint16 hardwareCode = 0;
    qint16 modifiers = 0;
    qint32 timestamp = 0;
    QString text;
    bool isText = false;
};

QDBusArgument &operator<<(QDBusArgument &argument, const DeviceEvent &e)
{
    argument.beginStructure();
    argument << e.type << e.id << e.hardwareCode << e.modifiers << e.timestamp << e.text << e.isText;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, DeviceEvent &e)
{
    argument.beginStructure();
    argument >> e.type >> e.id >> e.hardwareCode >> e.modifiers >> e.timestamp >> e.text >> e.isText;
    argument.endStructure();
    return argument;
}

} // namespace

Q_DECLARE_METATYPE(DeviceEvent)

namespace {

// The names AT-SPI readers know keys by, as Qt's own forwarding gives them.
QString keyName(const QKeyEvent *key)
{
    const bool keypad = key->modifiers() & Qt::KeypadModifier;
    switch (key->key()) {
    case Qt::Key_Tab: return QStringLiteral("Tab");
    case Qt::Key_Backtab: return QStringLiteral("Backtab");
    case Qt::Key_Control: return QStringLiteral("Control_L");
    case Qt::Key_Left: return keypad ? QStringLiteral("KP_Left") : QStringLiteral("Left");
    case Qt::Key_Right: return keypad ? QStringLiteral("KP_Right") : QStringLiteral("Right");
    case Qt::Key_Up: return keypad ? QStringLiteral("KP_Up") : QStringLiteral("Up");
    case Qt::Key_Down: return keypad ? QStringLiteral("KP_Down") : QStringLiteral("Down");
    case Qt::Key_Enter:
    case Qt::Key_Return: return QStringLiteral("Return");
    case Qt::Key_Backspace: return QStringLiteral("BackSpace");
    case Qt::Key_Delete: return QStringLiteral("Delete");
    case Qt::Key_PageUp: return keypad ? QStringLiteral("KP_Page_Up") : QStringLiteral("Page_Up");
    case Qt::Key_PageDown: return keypad ? QStringLiteral("KP_Page_Down") : QStringLiteral("Page_Down");
    case Qt::Key_Home: return keypad ? QStringLiteral("KP_Home") : QStringLiteral("Home");
    case Qt::Key_End: return keypad ? QStringLiteral("KP_End") : QStringLiteral("End");
    case Qt::Key_Clear: return keypad ? QStringLiteral("KP_Begin") : key->text();
    case Qt::Key_Escape: return QStringLiteral("Escape");
    case Qt::Key_Space: return QStringLiteral("space");
    case Qt::Key_CapsLock: return QStringLiteral("Caps_Lock");
    case Qt::Key_NumLock: return QStringLiteral("Num_Lock");
    case Qt::Key_Insert: return QStringLiteral("Insert");
    default: return key->text();
    }
}

// AT-SPI's modifier bits.
enum { Shift = 0, ShiftLock = 1, Control = 2, Alt = 3, Meta = 4 };
constexpr quint32 XcbLockMask = 2;

DeviceEvent deviceEvent(const QKeyEvent *key)
{
    DeviceEvent e;
    e.type = key->type() == QEvent::KeyPress ? 0 : 1;
    e.id = qint32(key->nativeVirtualKey());
    e.hardwareCode = qint16(key->nativeScanCode());
    e.timestamp = qint32(QDateTime::currentMSecsSinceEpoch());
    e.text = keyName(key);
    e.isText = !e.text.isEmpty();
    int bits = 0;
    if ((key->modifiers() & Qt::ShiftModifier) && key->key() != Qt::Key_Shift)
        bits |= 1 << Shift;
    if (key->nativeModifiers() & XcbLockMask)
        bits |= 1 << ShiftLock;
    if ((key->modifiers() & Qt::ControlModifier) && key->key() != Qt::Key_Control)
        bits |= 1 << Control;
    if ((key->modifiers() & Qt::AltModifier) && key->key() != Qt::Key_Alt)
        bits |= 1 << Alt;
    if ((key->modifiers() & Qt::MetaModifier) && key->key() != Qt::Key_Meta)
        bits |= 1 << Meta;
    e.modifiers = qint16(bits);
    return e;
}

} // namespace

struct EditorApplication::Reader {
    std::optional<QDBusConnection> bus; // the accessibility bus, once asked for
    bool busKnown = false;

    // How long the reader is given to answer for a key.
    static constexpr int AnswerMs = 1000;
    // A reader that let a key time out is not asked again for a while: the
    // registry hangs (stopped, or stuck on a reader that hangs), and every
    // key would otherwise wait its second, twice with its release. 30 s
    // first: a reader that was only busy (starting, swapping) soon hears the
    // keys again, at the cost of one more second's wait if it still hangs.
    // Doubled on each time-out that follows, up to 4 minutes, where that wait
    // comes seldom enough not to matter; back to 30 s once it answers.
    static constexpr qint64 FirstBackOffMs = 30 * 1000;
    static constexpr qint64 LongestBackOffMs = 4 * 60 * 1000;
    QDeadlineTimer askAgain;           // not asked before this (expired: at once)
    qint64 backOffMs = FirstBackOffMs; // the next wait after a time-out
    bool toldSilence = false;          // said so on the error output since it last answered

    // What became of each key pressed and not yet released, by its scan
    // code: its release goes the same way.
    enum class Press { Unasked, Passed, Kept };
    std::unordered_map<quint32, Press> pressed;

    // The accessibility bus, where the registry forwards keys to readers.
    QDBusConnection *accessibilityBus()
    {
        if (!busKnown) {
            busKnown = true;
            QString address = qEnvironmentVariable("AT_SPI_BUS_ADDRESS");
            if (address.isEmpty()) {
                const QDBusMessage reply = QDBusConnection::sessionBus().call(
                    QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                   QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
                    QDBus::Block, 1000);
                if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                    address = reply.arguments().constFirst().toString();
            }
            if (!address.isEmpty()) {
                qDBusRegisterMetaType<DeviceEvent>();
                QDBusConnection connection =
                    QDBusConnection::connectToBus(address, QStringLiteral("varlush-reader-keys"));
                if (connection.isConnected())
                    bus = connection;
            }
        }
        return bus ? &*bus : nullptr;
    }

    // Asks the reader about the key and waits for the answer, for at most
    // AnswerMs, while the program answers the reader's questions. A reader
    // that is not there (an error at once) lets every key pass, as before;
    // one that lets the time run out is left alone for a while.
    Press ask(const QKeyEvent *key)
    {
        QDBusConnection *connection = accessibilityBus();
        if (!connection || !askAgain.hasExpired())
            return Press::Unasked;
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry/deviceeventcontroller"),
            QStringLiteral("org.a11y.atspi.DeviceEventController"), QStringLiteral("NotifyListenersSync"));
        call.setArguments({QVariant::fromValue(deviceEvent(key))});
        QElapsedTimer waited;
        waited.start();
        const QDBusMessage reply = connection->call(call, QDBus::BlockWithGui, AnswerMs);
        if (reply.type() == QDBusMessage::ReplyMessage) {
            backOffMs = FirstBackOffMs;
            toldSilence = false;
            const bool kept = !reply.arguments().isEmpty() && reply.arguments().constFirst().toBool();
            return kept ? Press::Kept : Press::Passed;
        }
        // Timed out (Qt's timer may fire up to 5 % early), not refused at once.
        if (waited.elapsed() >= AnswerMs * 9 / 10)
            fellSilent();
        return Press::Passed;
    }

    void fellSilent()
    {
        askAgain.setRemainingTime(backOffMs);
        if (!toldSilence) {
            toldSilence = true;
            std::fprintf(stderr,
                         "varlush-editor: программа чтения с экрана не ответила за секунду (AT-SPI): клавиши идут "
                         "в редактор без неё; снова её спросим через %lld с\n",
                         static_cast<long long>(backOffMs / 1000));
            std::fflush(stderr);
        }
        backOffMs = std::min(backOffMs * 2, LongestBackOffMs);
    }

    // Whether the reader keeps the key. A release goes where its press went:
    // the reader hears of it only if it heard of the press; and while the
    // reader is left alone, the release of a press it kept is kept too (the
    // program never saw the press), and any other is let pass.
    bool keeps(const QKeyEvent *key)
    {
        const quint32 code = key->nativeScanCode();
        if (key->type() == QEvent::KeyPress) {
            const Press press = ask(key);
            pressed[code] = press;
            return press == Press::Kept;
        }
        Press press = Press::Passed; // a press from before accessibility was on
        if (const auto it = pressed.find(code); it != pressed.end()) {
            press = it->second;
            pressed.erase(it);
        }
        if (press == Press::Unasked)
            return false;
        if (!askAgain.hasExpired())
            return press == Press::Kept;
        return ask(key) == Press::Kept;
    }
};

EditorApplication::EditorApplication(int &argc, char **argv) : QApplication(argc, argv), reader_(new Reader) {}

EditorApplication::~EditorApplication()
{
    delete reader_;
}

bool EditorApplication::notify(QObject *receiver, QEvent *event)
{
    // A key as the window system delivers it, first to the window; only
    // while a screen reader has turned accessibility on.
    const QEvent::Type type = event->type();
    if ((type != QEvent::KeyPress && type != QEvent::KeyRelease) || !event->spontaneous() ||
        !receiver->isWindowType() || !QAccessible::isActive())
        return QApplication::notify(receiver, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    if (reader_->keeps(key))
        return true;
    // Delivered now, and not as from the window system: Qt's own forwarding
    // takes only those.
    QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->nativeScanCode(), key->nativeVirtualKey(),
                   key->nativeModifiers(), key->text(), key->isAutoRepeat(), key->count());
    copy.setTimestamp(key->timestamp());
    const bool handled = QApplication::notify(receiver, &copy);
    event->setAccepted(copy.isAccepted());
    return handled;
}

#else

struct EditorApplication::Reader {};

EditorApplication::EditorApplication(int &argc, char **argv) : QApplication(argc, argv), reader_(nullptr) {}

EditorApplication::~EditorApplication() = default;

bool EditorApplication::notify(QObject *receiver, QEvent *event)
{
    return QApplication::notify(receiver, event);
}

#endif
