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
#include <sys/resource.h>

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
        const long long now =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count();
        const char *start = std::getenv("RUNSTAT_START_NS");
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        const long long cpu = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000LL + usage.ru_utime.tv_usec +
                              usage.ru_stime.tv_usec;
        std::printf("%s %lld %lld %ld\n", label, start ? (now - std::atoll(start)) / 1000 : -1LL, cpu, usage.ru_maxrss);
        std::fflush(stdout);
    }

private:
    QPointer<QWindow> window_;
    std::function<void()> then_;
};
