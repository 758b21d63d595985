#include "FormCommon.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QSpacerItem>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <optional>
#include <utility>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

namespace {

// The margins of the frame around a form, as the window system reports them
// now; null while they are unknown. A window manager may frame a window in
// steps, so margins that do not surround the window are taken as unknown.
QMargins knownFrameMargins(QWidget *form)
{
    const QWindow *window = form->windowHandle();
    const QMargins m = window ? window->frameMargins() : QMargins();
    if (m.left() < 0 || m.top() < 0 || m.right() < 0 || m.bottom() < 0)
        return {};
    return m;
}

// Centres a form's frame, of the given margins, on its screen's work area.
void centreFrame(QWidget *form, const QMargins &margins)
{
    if (QScreen *s = form->screen()) {
        QRect frame = QRect(QPoint(), form->size()).marginsAdded(margins);
        frame.moveCenter(s->availableGeometry().center());
        form->setGeometry(QRect(frame.topLeft() + QPoint(margins.left(), margins.top()), form->size()));
    }
}

// Centres a form's frame on its screen's work area. Under X11 the window
// manager frames a window only after it is mapped, so at the first showing the
// frame is not known yet and only the client area can be centred: the form is
// then centred again, once, as soon as the window system tells where its frame
// is (within two seconds).
void centreOnScreen(QWidget *form)
{
    const QMargins now = knownFrameMargins(form);
    centreFrame(form, now);
    if (!now.isNull())
        return;
    auto *wait = new QTimer(form);
    int tries = 0;
    QObject::connect(wait, &QTimer::timeout, form, [form, wait, tries]() mutable {
        const QMargins margins = knownFrameMargins(form);
        if (!margins.isNull())
            centreFrame(form, margins);
        if (!margins.isNull() || ++tries == 100)
            wait->deleteLater();
    });
    wait->start(20);
}

// Sees the first Show event of a form, which comes before the window is
// mapped, and centres the form then; its work is done after that.
class FirstShow : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            watched->removeEventFilter(this);
            deleteLater();
            centreOnScreen(static_cast<QWidget *>(watched));
        }
        return false;
    }
};

// Ends a nested event loop when the window it watches is hidden. A window
// that is minimised gets a Hide event too, but stays visible.
class HideWatch : public QObject {
public:
    HideWatch(QWidget *window, QEventLoop *loop) : window_(window), loop_(loop)
    {
        window->installEventFilter(this);
        connect(window, &QObject::destroyed, loop, &QEventLoop::quit);
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Hide && window_ && !window_->isVisible())
            loop_->quit();
        return false;
    }

private:
    QPointer<QWidget> window_;
    QEventLoop *loop_;
};

} // namespace

void applyFormFont(QWidget *form)
{
    QFont font = form->font();
#ifdef Q_OS_WIN
    font.setFamily(QStringLiteral("MS Sans Serif"));
#else
    font.setFamily(QStringLiteral("Arial"));
#endif
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    form->setFont(font);
}

void setUpFixedDialog(QWidget *form)
{
    const QSize designed = form->size();
    form->setProperty(FixedDialogProperty, true);
    applyFormFont(form);
    form->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint);
    form->setFixedSize(designed);
}

void centreOnFirstShow(QWidget *form)
{
    form->installEventFilter(new FirstShow(form));
}

void waitWhileVisible(QWidget *window)
{
    if (!window->isVisible())
        return;
    QEventLoop wait;
    HideWatch watch(window, &wait);
    wait.exec();
}

void takeFocusOnLeftPressOnly(QWidget *button)
{
    // Qt hands the focus out before any event filter sees the press: the
    // button no longer takes it from clicks, and a left press gives it here.
    class LeftPressFocus : public QObject {
    public:
        using QObject::QObject;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::MouseButtonPress &&
                static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
                auto *widget = static_cast<QWidget *>(watched);
                if (widget->isEnabled())
                    widget->setFocus(Qt::MouseFocusReason);
            }
            return false;
        }
    };
    button->setFocusPolicy(Qt::TabFocus);
    button->installEventFilter(new LeftPressFocus(button));
}

void widenMessageBoxes()
{
    class CaptionRoom : public QObject {
    public:
        using QObject::QObject;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            auto *box = event->type() == QEvent::Show ? qobject_cast<QMessageBox *>(watched) : nullptr;
            auto *grid = box ? qobject_cast<QGridLayout *>(box->layout()) : nullptr;
            if (grid && !box->property("varlushCaptionRoom").toBool()) {
                box->setProperty("varlushCaptionRoom", true);
                QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
                font.setBold(true);
                const QFontMetrics metrics(font);
                const int bar = metrics.height() + 8;
                const int width = metrics.horizontalAdvance(box->windowTitle()) + 4 * bar + 2 * metrics.height();
                grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(),
                              0, 1, grid->columnCount());
            }
            return false;
        }
    };
    static QPointer<QObject> installed;
    if (!installed && qApp) {
        installed = new CaptionRoom(qApp);
        qApp->installEventFilter(installed);
    }
}

QuestionBox::QuestionBox(QWidget *parent, const QString &text, StandardButton defaultButton)
    : QMessageBox(NoIcon, QStringLiteral("Информация..."), text, Yes | No, parent)
{
    setDefaultButton(defaultButton);
    setWindowModality(Qt::ApplicationModal);
}

void QuestionBox::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Cancel))
        done(Cancel);
    else
        QMessageBox::keyPressEvent(event);
}

void QuestionBox::closeEvent(QCloseEvent *event)
{
    event->accept();
    done(Cancel);
}

#ifndef Q_OS_WIN
namespace {

// A POSIX file name is bytes, and not every name is UTF-8: one made on an old
// Windows system in code page 1251 (a Russian "карта.mp"), or any byte a
// program put there. Qt's decoding turns such bytes into U+FFFD and cannot
// give them back, so a map by such a name could not be opened or saved. Here
// each byte that is not part of a valid UTF-8 sequence stands for itself as a
// lone surrogate U+DC80..U+DCFF, which no decoded text holds (Python's
// "surrogateescape" for the same problem), and goes back to that byte.
constexpr char16_t EscapedByte = 0xDC00;

// The length of the valid UTF-8 sequence at `p` (before `end`), or 0.
int utf8Length(const unsigned char *p, const unsigned char *end)
{
    const unsigned char b = p[0];
    int n;
    char32_t c;
    if (b < 0x80)
        return 1;
    if (b >= 0xC2 && b <= 0xDF)
        n = 2, c = b & 0x1F;
    else if (b >= 0xE0 && b <= 0xEF)
        n = 3, c = b & 0x0F;
    else if (b >= 0xF0 && b <= 0xF4)
        n = 4, c = b & 0x07;
    else
        return 0;
    if (end - p < n)
        return 0;
    for (int i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (p[i] & 0x3F);
    }
    // No overlong forms, no surrogates, nothing beyond U+10FFFF.
    if ((n == 3 && c < 0x800) || (n == 4 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    return n;
}

bool isEscapedByte(QChar c)
{
    return c.unicode() >= EscapedByte + 0x80 && c.unicode() <= EscapedByte + 0xFF;
}

// Windows-1251's letters (А..я, Ё, ё), the only bytes of that code page a
// name is shown by: Qt's converters know no code page 1251 without ICU.
std::optional<QChar> cp1251Letter(unsigned char b)
{
    if (b >= 0xC0)
        return QChar(char16_t(0x0410 + (b - 0xC0)));
    if (b == 0xA8)
        return QChar(char16_t(0x0401));
    if (b == 0xB8)
        return QChar(char16_t(0x0451));
    return std::nullopt;
}

} // namespace
#endif

std::string toLocalPath(const QString &fileName)
{
#ifdef Q_OS_WIN
    return fileName.toStdString();
#else
    std::string bytes;
    bytes.reserve(std::size_t(fileName.size()));
    qsizetype from = 0;
    for (qsizetype i = 0; i <= fileName.size(); ++i) {
        if (i < fileName.size() && !isEscapedByte(fileName.at(i)))
            continue;
        bytes += QFile::encodeName(fileName.mid(from, i - from)).toStdString();
        if (i < fileName.size())
            bytes += char(fileName.at(i).unicode() - EscapedByte);
        from = i + 1;
    }
    return bytes;
#endif
}

QString fromLocalPath(const std::string &path)
{
#ifdef Q_OS_WIN
    return QString::fromStdString(path);
#else
    const auto *p = reinterpret_cast<const unsigned char *>(path.data());
    const auto *end = p + path.size();
    QString name;
    name.reserve(qsizetype(path.size()));
    const unsigned char *run = p;
    while (p < end) {
        const int n = utf8Length(p, end);
        if (n > 0) {
            p += n;
            continue;
        }
        name += QString::fromUtf8(reinterpret_cast<const char *>(run), p - run);
        name += QChar(char16_t(EscapedByte + *p));
        run = ++p;
    }
    name += QString::fromUtf8(reinterpret_cast<const char *>(run), p - run);
    return name;
#endif
}

QString shownPath(const QString &fileName)
{
    QString shown = QDir::toNativeSeparators(fileName);
#ifndef Q_OS_WIN
    // Bytes that are no UTF-8: a name of Windows-1251 letters is shown in
    // them, as it was meant to be read; anything else as U+FFFD.
    bool allLetters = true, any = false;
    for (QChar c : std::as_const(shown))
        if (isEscapedByte(c)) {
            any = true;
            allLetters = allLetters && cp1251Letter(uchar(c.unicode() - EscapedByte));
        }
    if (any)
        for (QChar &c : shown)
            if (isEscapedByte(c))
                c = allLetters ? *cp1251Letter(uchar(c.unicode() - EscapedByte)) : QChar(QChar::ReplacementCharacter);
#endif
    return shown;
}

bool localFileExists(const QString &fileName)
{
#ifdef Q_OS_WIN
    return QFileInfo::exists(fileName);
#else
    struct stat st {};
    return ::stat(toLocalPath(fileName).c_str(), &st) == 0;
#endif
}

bool isLocalFolder(const QString &fileName)
{
#ifdef Q_OS_WIN
    return QFileInfo(fileName).isDir();
#else
    struct stat st {};
    return ::stat(toLocalPath(fileName).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
#endif
}
