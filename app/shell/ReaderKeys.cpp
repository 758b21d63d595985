#include "ReaderKeys.h"

#include <QAccessible>
#include <QKeyEvent>

#ifdef Q_OS_LINUX
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDateTime>

#include <optional>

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

    // Whether the reader keeps the key: asked and waited for, for at most
    // one second, while the program answers the reader's questions.
    bool keeps(const QKeyEvent *key)
    {
        QDBusConnection *connection = accessibilityBus();
        if (!connection)
            return false;
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry/deviceeventcontroller"),
            QStringLiteral("org.a11y.atspi.DeviceEventController"), QStringLiteral("NotifyListenersSync"));
        call.setArguments({QVariant::fromValue(deviceEvent(key))});
        const QDBusMessage reply = connection->call(call, QDBus::BlockWithGui, 1000);
        return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
               reply.arguments().constFirst().toBool();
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
