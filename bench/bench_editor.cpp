// Redrawing the grid: a whole level (SetMup) and one click (MouseUp + ShowTile).
// A click's handling with its undo step and its recovery record written, by
// map size, and the recovery write flushed to the disk or left to the system.
// The memory that 10,000 cell steps and 100 Opens of 99-level maps hold.
// The organiser of the levels: opened on 99 levels (every picture drawn), a
// click with it open (its picture redrawn and painted) beside the same click
// without it, and 50 of 99 levels moved as one step.
#include "EditorSession.h"
#include "LevelListModel.h"
#include "Organiser.h"
#include "Recovery.h"
#include "Unit1.h"
#include "mapfile.h"
#include "maps.h"
#include "recovery.h"

#include <QApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUndoStack>
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

namespace {

void BM_SetMup(benchmark::State &state)
{
    TForm1 form;
    for (auto _ : state)
        form.SetMup(1);
}

void BM_MouseUpShowTile(benchmark::State &state)
{
    TForm1 form;
    MyImage *cell = form.cell(4, 3);
    for (auto _ : state)
        form.MouseUp(cell, Qt::LeftButton, {}, 10, 10);
}

// An editor keeping its recovery record in a folder of its own, with a map
// of `levels` levels open.
struct RecoveringEditor {
    QTemporaryDir state;
    QTemporaryDir maps;
    TForm1 form;

    explicit RecoveringEditor(int levels)
    {
        qputenv("XDG_STATE_HOME", state.path().toLocal8Bit());
        const QString map = maps.filePath(QStringLiteral("m.mp"));
        // Codes as an edited map holds them, 0 to 4.
        varlush::writeMap(mapOf(levels, [](int level, int cell) { return (level + cell) % 5; }), map.toStdString());
        form.OpenMap(map);
        (new EditorSession(&form))->beginRecovery();
    }
};

// The click a user makes: the cell advanced as an undo step, its picture
// drawn, and the recovery record written before the next input.
void BM_ClickWithRecovery(benchmark::State &state)
{
    RecoveringEditor editor(int(state.range(0)));
    MyImage *cell = editor.form.cell(4, 3);
    for (auto _ : state)
        editor.form.MouseUp(cell, Qt::LeftButton, {}, 10, 10);
    state.counters["bytes_per_click"] =
        double(QFileInfo(EditorSession::of(&editor.form)->recovery()->ownFile()).size());
}

// The recovery write alone, handed to the system or flushed to the disk.
void BM_RecoveryWrite(benchmark::State &state)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("r.rec")).toStdString();
    varlush::RecoveryRecord record;
    record.map = varlush::MapSnapshot::of(numberedMap(int(state.range(0)), 0));
    const std::string text = varlush::formatRecovery(record);
    const std::vector<unsigned char> bytes(text.begin(), text.end());
    const auto flush = state.range(1) ? varlush::Flush::ToDisk : varlush::Flush::ToSystem;
    for (auto _ : state)
        varlush::writeFileSafely(bytes, path, varlush::Streams::Refused, flush);
    state.SetLabel(state.range(1) ? "fsync" : "no fsync");
}

// The floor of any write that replaces a file whole: open, write and close a
// new file, rename it over the old; the same bytes, no fsync.
void BM_RecoveryWriteFloor(benchmark::State &state)
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("r.rec")));
    const QByteArray temp = path + ".new";
    varlush::RecoveryRecord record;
    record.map = varlush::MapSnapshot::of(numberedMap(int(state.range(0)), 0));
    const std::string text = varlush::formatRecovery(record);
    for (auto _ : state) {
        const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::write(fd, text.data(), text.size()) != ssize_t(text.size()) || ::close(fd) != 0 ||
            ::rename(temp.constData(), path.constData()) != 0)
            state.SkipWithError("write failed");
    }
}

std::size_t heapInUse()
{
    return mallinfo2().uordblks;
}

// The memory the undo history holds: 10,000 cell steps, or 100 Opens of
// 99-level maps, as heap growth (counters, in bytes: total and per step).
void BM_HistoryMemory(benchmark::State &state)
{
    const bool opens = state.range(0) != 0;
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.mp")), b = dir.filePath(QStringLiteral("b.mp"));
    varlush::writeMap(numberedMap(99, 0), a.toStdString());
    varlush::writeMap(numberedMap(99, 7), b.toStdString());
    const int steps = opens ? 100 : 10000;
    double growth = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto *form = new TForm1;
        form->OpenMap(a);
        form->undoStack()->clear();
        malloc_trim(0);
        const std::size_t before = heapInUse();
        state.ResumeTiming();
        for (int i = 0; i < steps; ++i) {
            if (opens)
                form->OpenMap(i % 2 ? a : b);
            else
                form->MouseUp(form->cell(1 + i % 7, 1 + i % 6), Qt::LeftButton, {}, 10, 10);
        }
        state.PauseTiming();
        growth = double(heapInUse()) - double(before);
        delete form;
        state.ResumeTiming();
    }
    state.counters["heap_growth"] = growth;
    state.counters["per_step"] = growth / steps;
    state.SetLabel(opens ? "100 Opens of 99 levels" : "10,000 cell steps");
}

// The organiser made and shown on a map of 99 levels, with every level's
// picture drawn.
void BM_OrganiserOpen(benchmark::State &state)
{
    RecoveringEditor editor(99);
    for (auto _ : state) {
        Organiser organiser(editor.form.document());
        organiser.show();
        for (int row = 0; row < organiser.model()->rowCount(); ++row)
            benchmark::DoNotOptimize(organiser.model()->data(organiser.model()->index(row), Qt::DecorationRole));
        QCoreApplication::processEvents(); // its first paint
    }
}

// A click on a 99-level map with its recovery record written and the
// windows' paints done: without the organiser (0) and with it open (1),
// whose one picture is drawn anew and painted.
void BM_ClickWithOrganiser(benchmark::State &state)
{
    RecoveringEditor editor(99);
    if (state.range(0))
        EditorSession::of(&editor.form)->showOrganiser();
    editor.form.show();
    QCoreApplication::processEvents();
    MyImage *cell = editor.form.cell(4, 3);
    for (auto _ : state) {
        editor.form.MouseUp(cell, Qt::LeftButton, {}, 10, 10);
        QCoreApplication::processEvents();
    }
}

// 50 of 99 levels (every other one) put after the last, as one step, with
// the organiser open; each move undone outside the timing.
void BM_MoveHalfOfTheLevels(benchmark::State &state)
{
    RecoveringEditor editor(99);
    Organiser *organiser = EditorSession::of(&editor.form)->showOrganiser();
    std::vector<int> levels;
    for (int level = 1; level <= 99; level += 2)
        levels.push_back(level);
    for (auto _ : state) {
        editor.form.document()->moveLevels(levels, 99);
        QCoreApplication::processEvents();
        state.PauseTiming();
        editor.form.document()->undo();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(organiser);
}

} // namespace

BENCHMARK(BM_OrganiserOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClickWithOrganiser)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MoveHalfOfTheLevels)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetMup)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MouseUpShowTile)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClickWithRecovery)->Arg(1)->Arg(99)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecoveryWrite)->Args({1, 0})->Args({99, 0})->Args({1, 1})->Args({99, 1})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecoveryWriteFloor)->Arg(1)->Arg(99)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HistoryMemory)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
