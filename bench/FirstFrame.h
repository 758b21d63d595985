// For the start-up harnesses: an application that ends its event loop the
// moment a window's first frame is out, that is once the window's first
// exposure has been handled (for widgets, handling it paints the frame and
// hands it to the window system). The loop ends within the event that showed
// the frame, so nothing queued behind that event runs any more.
//
// At that moment it prints one line on standard output, "frame WALL CPU PEAK":
// the wall time since runstat started the program (RUNSTAT_START_NS), and the
// processor time, in microseconds, and the peak resident memory in KiB, all up
// to the first frame; the program's tear-down, which runstat's own figures
// include, is left out of them. report() prints the same figures later on.
// On Windows (under Wine, bench/windows_startup.sh) the start is the system
// clock's, in nanoseconds since 1970, as `date +%s%N` gives it: the clock that
// Windows and the system under Wine share.
#pragma once

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#ifdef _WIN32
#include <windows.h>
// windows.h first
#include <psapi.h>
#else
#include <sys/resource.h>
#endif

class FirstFrameApplication : public QApplication {
public:
    using QApplication::QApplication;

    // Ends the event loop after `widget`'s first frame, running `then` first
    // (after the figures are taken).
    void endAfterFirstFrame(QWidget *widget, std::function<void()> then = {})
    {
        widget->winId(); // its window, to know it before it is shown
        window_ = widget->windowHandle();
        then_ = std::move(then);
    }

    bool notify(QObject *receiver, QEvent *event) override
    {
        const bool result = QApplication::notify(receiver, event);
        if (event->type() == QEvent::Expose && window_ && receiver == window_ && window_->isExposed()) {
            window_ = nullptr;
            report("frame");
            if (then_)
                then_();
            exit(0);
        }
        return result;
    }

    static void report(const char *label)
    {
#ifdef _WIN32
        const long long now =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        FILETIME created, exited, kernel, user;
        ::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user);
        const auto ticks = [](const FILETIME &t) {
            return (static_cast<long long>(t.dwHighDateTime) << 32 | t.dwLowDateTime) / 10; // 100 ns to µs
        };
        const long long cpu = ticks(kernel) + ticks(user);
        PROCESS_MEMORY_COUNTERS memory{};
        ::GetProcessMemoryInfo(::GetCurrentProcess(), &memory, sizeof memory);
        const long peak = static_cast<long>(memory.PeakWorkingSetSize / 1024);
#else
        const long long now =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count();
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        const long long cpu = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000LL + usage.ru_utime.tv_usec +
                              usage.ru_stime.tv_usec;
        const long peak = usage.ru_maxrss;
#endif
        const char *start = std::getenv("RUNSTAT_START_NS");
        std::printf("%s %lld %lld %ld\n", label, start ? (now - std::atoll(start)) / 1000 : -1LL, cpu, peak);
        std::fflush(stdout);
    }

private:
    QPointer<QWindow> window_;
    std::function<void()> then_;
};
