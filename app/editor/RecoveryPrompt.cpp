/*
 * Scans for recovery records, first tells in a single warning box what could not be read or was
 * not looked at, then asks about the usable records one by one. The answer decides what the keeper
 * is told: Yes restores that record and returns at once, No sets it aside and goes on to the next.
 * Every other way out, an empty scan included, ends in leaveTheRest() and an empty result. A
 * separate warning tells the user that unsaved edits have no protection.
 */
#include "RecoveryPrompt.h"

#include "FormCommon.h"
#include "LocalPath.h"
#include "russian.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QLocale>
#include <QMessageBox>

namespace {

QString shownName(const std::string &mapFileName)
{
    if (mapFileName.empty())
        return QStringLiteral("без имени");
    return shownPath(fromLocalPath(mapFileName));
}

} // namespace

std::optional<varlush::RecoveryRecord> offerRecovery(RecoveryKeeper &keeper, QWidget *parent)
{
    RecoveryKeeper::Scan scan = keeper.scan();
    if (scan.unreadableCount > 0 || scan.unexamined > 0) {
        QString text;
        if (scan.unreadableCount > 0) {
            // arg() fills the folder in before the names are appended, so a file name that
            // contains "%1" is shown as it is.
            text = QStringLiteral("Эти файлы восстановления не подошли; они перенесены в папку «%1», "
                                  "где их можно посмотреть или удалить:\n")
                       .arg(QDir::toNativeSeparators(scan.asideFolder)) +
                   scan.unreadable.join(QLatin1Char('\n'));
            // The list names at most NamedUnreadable files: with three more than that, this line
            // says 3 more and then gives the full count.
            if (scan.unreadableCount > RecoveryKeeper::NamedUnreadable)
                text += QStringLiteral("\n…и ещё %1; всего не подошли %2.")
                            .arg(QString::fromStdString(varlush::countOf(
                                scan.unreadableCount - RecoveryKeeper::NamedUnreadable, {"файл", "файла", "файлов"})))
                            .arg(scan.unreadableCount);
        }
        if (scan.unexamined > 0) {
            if (!text.isEmpty())
                text += QStringLiteral("\n\n");
            text += QStringLiteral("Ещё %1 в папке «%2» не просмотрены: их слишком много. "
                                   "Они будут просмотрены при следующих запусках.")
                        .arg(QString::fromStdString(
                                 varlush::countOf(scan.unexamined, {"файл восстановления", "файла восстановления",
                                                                    "файлов восстановления"})),
                             QDir::toNativeSeparators(RecoveryKeeper::folder()));
        }
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Информация..."), text, QMessageBox::Ok, parent);
        box.exec();
    }
    // The index is how the keeper knows a record, so scan.records must keep its order and size
    // while the loop runs.
    for (std::size_t i = 0; i < scan.records.size(); ++i) {
        const varlush::RecoveryRecord &record = scan.records[i];
        const QDateTime when = QDateTime::fromSecsSinceEpoch(record.changedSeconds);
        // Both values go into one arg() call: a map name containing "%2" would otherwise be filled
        // with the date.
        QuestionBox box(parent,
                        QStringLiteral("Редактор карт закрылся, не сохранив карту «%1».\n"
                                       "Последнее изменение: %2.\n\nВосстановить её?")
                            .arg(shownName(record.map.mapFileName),
                                 QLocale(QLocale::Russian).toString(when, QStringLiteral("d MMMM yyyy, HH:mm:ss"))),
                        QMessageBox::Yes);
        const int answer = box.exec();
        if (answer == QMessageBox::Yes) {
            keeper.restoreFrom(i);
            // Moving empties the scan's element, which `record` still refers to, so nothing may
            // read it after this.
            return std::move(scan.records[i]);
        }
        if (answer != QMessageBox::No)
            break; // asked later: this one and the rest stay for the next start
        keeper.setAside(i);
    }
    keeper.leaveTheRest();
    return std::nullopt;
}

void warnUnprotected(QWidget *parent, const QString &why)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Информация..."),
                    why + QStringLiteral("\n\nПока карта не сохранена, её правки не защищены от сбоя: "
                                         "если редактор закроется аварийно, они пропадут."),
                    QMessageBox::Ok, QApplication::activeModalWidget() ? QApplication::activeModalWidget() : parent);
    box.exec();
}
