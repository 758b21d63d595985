// Redrawing the grid: a whole level (SetMup) and one click (MouseUp + ShowTile).
#include "Unit1.h"

#include <QApplication>
#include <benchmark/benchmark.h>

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

} // namespace

BENCHMARK(BM_SetMup)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MouseUpShowTile)->Unit(benchmark::kMicrosecond);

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
