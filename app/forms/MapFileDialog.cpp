#include "MapFileDialog.h"

#include <QComboBox>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>
#include <QTreeView>

MapFileDialog::MapFileDialog(QWidget *parent, const QString &caption, CanClose onCanClose)
    : QFileDialog(parent, caption), onCanClose_(std::move(onCanClose))
{
    setOption(QFileDialog::DontUseNativeDialog);
    setOption(QFileDialog::HideNameFilterDetails);
    setFileMode(QFileDialog::AnyFile);
    setWindowModality(Qt::ApplicationModal);
    // The columns follow what the folder on show holds, once it has come in.
    auto *fit = new QTimer(this);
    fit->setSingleShot(true);
    fit->setInterval(0);
    connect(fit, &QTimer::timeout, this, &MapFileDialog::fitColumns);
    if (auto *model = findChild<QFileSystemModel *>()) {
        connect(model, &QFileSystemModel::directoryLoaded, fit, qOverload<>(&QTimer::start));
        connect(model, &QAbstractItemModel::dataChanged, fit, qOverload<>(&QTimer::start));
    }
}

void MapFileDialog::recall(const FileDialogMemory &memory)
{
    if (!memory.state.isEmpty())
        restoreState(memory.state);
    if (memory.size.isValid())
        resize(memory.size);
    if (!memory.nameFilter.isEmpty())
        selectNameFilter(memory.nameFilter);
    if (!memory.fileName.isEmpty()) {
        const QFileInfo file(memory.fileName);
        if (file.isAbsolute())
            setDirectory(file.absolutePath());
        selectFile(file.fileName());
    }
}

void MapFileDialog::keep(FileDialogMemory &memory, bool confirmed) const
{
    memory.state = saveState();
    memory.size = size();
    if (confirmed) {
        memory.fileName = selectedFiles().value(0);
        // The whole filter, pattern included, as the list shows only its name.
        const auto *types = findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
        memory.nameFilter = types ? nameFilters().value(types->currentIndex()) : selectedNameFilter();
    }
}

void MapFileDialog::showEvent(QShowEvent *event)
{
    // Sized before the dialog centres itself over the editor.
    if (!event->spontaneous())
        fitColumns();
    QFileDialog::showEvent(event);
}

void MapFileDialog::fitColumns()
{
    auto *view = findChild<QTreeView *>(QStringLiteral("treeView"));
    if (!view || !view->model() || !isVisible())
        return;
    QHeaderView *header = view->header();
    const QAbstractItemModel *model = view->model();
    const QModelIndex folder = view->rootIndex();
    const int columns = qMin(4, header->count());
    const int margins = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
    const QFontMetrics metrics(view->font());
    // The widest sizes and dates the folders may show, written as the file
    // model writes them, so that the columns fit before the folder comes in...
    const QLocale system = QLocale::system();
    int widths[4] = {};
    for (const qint64 unit : {qint64(1), qint64(1) << 10, qint64(1) << 20, qint64(1) << 30}) {
        const QString size = system.formattedDataSize(1023 * unit + 1013 * (unit >> 10));
        widths[1] = qMax(widths[1], metrics.horizontalAdvance(size) + margins);
    }
    widths[3] = metrics.horizontalAdvance(
                    system.toString(QDateTime(QDate(2000, 12, 28), QTime(20, 58, 58)), QLocale::ShortFormat)) +
                margins;
    // ...and what it does hold.
    const int rows = qMin(model->rowCount(folder), 2000);
    for (int c = 0; c < columns; ++c) {
        widths[c] = qMax(widths[c], header->sectionSizeHint(c));
        for (int r = 0; r < rows; ++r)
            widths[c] = qMax(widths[c], view->sizeHintForIndex(model->index(r, c, folder)).width());
    }
    if (view->rootIsDecorated())
        widths[0] += view->indentation();

    int needed = 0;
    for (int c = 0; c < columns; ++c) {
        if (header->isSectionHidden(c))
            continue;
        if (header->sectionSize(c) < widths[c])
            header->resizeSection(c, widths[c]);
        // The last column may stretch to the view's edge: count what it needs.
        needed += c + 1 < columns ? header->sectionSize(c) : widths[c];
    }
    // Room for a vertical scroll bar, whether or not it shows yet.
    int room = view->viewport()->width();
    if (!view->verticalScrollBar()->isVisible())
        room -= view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view);
    if (needed <= room)
        return;
    // Wider than the screen allows: first the name column gives up what it
    // has beyond its longest name.
    const QRect screen = this->screen()->availableGeometry();
    const int frame = frameGeometry().width() - width();
    const int widest = screen.width() - frame;
    const int excess = needed - (room + widest - width());
    if (excess > 0 && !header->isSectionHidden(0)) {
        const int give = qMin(excess, header->sectionSize(0) - widths[0]);
        if (give > 0) {
            header->resizeSection(0, header->sectionSize(0) - give);
            needed -= give;
        }
    }
    if (needed > room)
        resize(qMin(width() + needed - room, widest), height());
    // Grown while on screen: keep it there.
    QRect placed = frameGeometry();
    placed.moveRight(qMin(placed.right(), screen.right()));
    placed.moveLeft(qMax(placed.left(), screen.left()));
    if (placed.topLeft() != frameGeometry().topLeft())
        move(placed.topLeft());
}

void MapFileDialog::done(int result)
{
    // Only a dialog that is still open can be confirmed.
    if (result == QDialog::Accepted && isVisible()) {
        const QStringList files = selectedFiles();
        if (!files.isEmpty() && onCanClose_)
            onCanClose_(files.first());
    }
    QFileDialog::done(result);
}
