// Start-up harness: starts the editor as the program does and ends once the
// access dialog's first frame is out. With --ready it goes on to build what the
// program builds right after that frame (the editor, About), reports the
// figures once more ("ready ..."), and ends then.
#include "FirstFrame.h"
#include "Startup.h"
#include "Unit1.h"
#include "Unit3.h"

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    const bool ready = argc > 1 && std::strcmp(argv[1], "--ready") == 0;
    FirstFrameApplication app(argc, argv);
    setIdentity();
    startEditor(app);
    app.endAfterFirstFrame(Form3, [ready] {
        if (ready) {
            finishStartup();
            FirstFrameApplication::report("ready");
        }
    });
    const int result = QApplication::exec();
    // Measured to the dialog, the editor must not have been built on the way.
    if (!ready && Form1) {
        std::fprintf(stderr, "startup_editor: the editor was built before the access dialog's first frame\n");
        return 1;
    }
    finishEditor();
    return result;
}
