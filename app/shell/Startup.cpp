#include "Startup.h"

#include "EditorSession.h"
#include "FormCommon.h"
#include "Identity.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QTranslator>
#include <QWindow>

#include <functional>
#include <iterator>

// The program's icon, drawn from resources/icons/varlush-editor.svg at build time.
#include "varlush-editor-icon.inc"

namespace {

const char themeIconName[] = "org.varlush.MapEditor";

// Set by startEditor: the program runs, not a test that builds its windows.
bool startedAsProgram = false;

// The program's icon at the sizes that the X11 window system is given for an
// SVG icon, ready as pixels: neither an SVG renderer nor an image reader (which
// loads every image format plugin to find one for the file) runs for it.
QIcon builtInIcon()
{
    QIcon icon;
    for (std::size_t i = 0; i < std::size(embeddedIconSizes); ++i) {
        const int size = embeddedIconSizes[i];
        const QImage image(reinterpret_cast<const uchar *>(embeddedIconPixels[i]), size, size, size * 4,
                           QImage::Format_ARGB32_Premultiplied);
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

// Runs `work` from the event loop once `dialog`'s first frame is out: its
// first exposure is handled (painted and flushed) before any timer fires.
void afterFirstFrame(QWidget *dialog, std::function<void()> work)
{
    class Watch : public QObject {
    public:
        Watch(QWidget *dialog, std::function<void()> work) : QObject(dialog), work_(std::move(work)) {}
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Expose && static_cast<QWindow *>(watched)->isExposed()) {
                watched->removeEventFilter(this);
                QTimer::singleShot(0, parent(), std::move(work_));
                deleteLater();
            }
            return false;
        }

    private:
        std::function<void()> work_;
    };
    dialog->winId(); // its window, to watch before it is shown
    dialog->windowHandle()->installEventFilter(new Watch(dialog, std::move(work)));
}

} // namespace

void setIdentity()
{
    setSettingsIdentity();
    // The installed menu entry, org.varlush.MapEditor.desktop, for the desktop's window lists.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.varlush.MapEditor"));
}

void createWindows()
{
    widenMessageBoxes();
    Form3 = new TForm3;
    Form3->setPrepare(finishStartup);
    finishStartup();
}

void finishStartup()
{
    if (Form1)
        return;
    if (Form3)
        Form3->showAsterisks();
    if (startedAsProgram) {
        // The program speaks Russian, Qt's own dialogs included; nothing of
        // Qt's own shows in the access dialog before this.
        static QPointer<QTranslator> qtTranslator;
        if (!qtTranslator) {
            qtTranslator = new QTranslator(qApp);
            // Qt's installed translations, or (a program that carries its Qt
            // inside, as on Windows) the copy in its resources.
            if (qtTranslator->load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
                qtTranslator->load(QStringLiteral("qtbase_ru"), QStringLiteral(":/translations")))
                QApplication::installTranslator(qtTranslator);
        }

        // The icon theme's program icon (installed with the menu entry, or a
        // theme's own) in place of the built-in one. Looking it up reads the
        // themes' indexes, which is why it waits until now.
        const QIcon themed = QIcon::fromTheme(QLatin1String(themeIconName));
        if (!themed.isNull() && !themed.availableSizes().isEmpty())
            QApplication::setWindowIcon(themed);
    }

    Form1 = new TForm1;
    auto *session = new EditorSession(Form1);
    Form2 = new TForm2;
    // The first time, About shows centred over where the access dialog stood.
    Form2->placeFirstOver(Form3);
    if (startedAsProgram)
        QObject::connect(qApp, &QGuiApplication::commitDataRequest, session, &EditorSession::commitData,
                         Qt::DirectConnection);
}

void startEditor(QApplication &app, const QString &mapFile)
{
    startedAsProgram = true;
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(builtInIcon());
    widenMessageBoxes();

    // Only the access dialog is made before it shows; the editor and About
    // follow once it is on the screen, while the user reads it.
    Form3 = new TForm3;
    Form3->setPrepare(finishStartup);
    Form3->openOnEntry(mapFile);
    QObject::connect(Form3, &TForm3::closed, &app, &QCoreApplication::quit);
    afterFirstFrame(Form3, [] {
        if (Form3->isVisible())
            finishStartup();
    });
    Form3->show();
}

void startEditor(QApplication &app)
{
    startEditor(app, QString());
}

void finishEditor()
{
    delete Form2;
    delete Form1;
    delete Form3;
    Form2 = nullptr;
    Form1 = nullptr;
    Form3 = nullptr;
}
