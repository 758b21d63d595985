// What the installer's test asks of Windows itself, under Wine:
//   shell_probe assoc .EXT          what the shell's association lookup
//       (AssocQueryStringW, as Explorer opens a file) makes of the extension:
//       the command, program and icon of its "open" verb and the file type's
//       name, a line each, in UTF-8; exit status 1 when it has no command
//   shell_probe run "COMMAND LINE"  runs the command line as Windows'
//       Settings runs an uninstaller, and waits until it and every process
//       it started have ended (an NSIS uninstaller runs a copy of itself and
//       returns at once); its exit status, or 3 after a minute
//   shell_probe hold                keeps a window on the desktop until it is
//       ended, and with it Wine's desktop process (explorer.exe), which the
//       first program to show a window would otherwise start, inside the job
//       of `run`, which would then never end
#include <windows.h>

#include <shellapi.h>
#include <shlwapi.h>

#include <cstdio>
#include <string>

namespace {

std::string utf8(const std::wstring &text)
{
    const int length = static_cast<int>(text.size());
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), length, out.data(), size, nullptr, nullptr);
    return out;
}

int assoc(const std::wstring &extension)
{
    const struct {
        const char *name;
        ASSOCSTR what;
    } rows[] = {{"command", ASSOCSTR_COMMAND},
                {"executable", ASSOCSTR_EXECUTABLE},
                {"icon", ASSOCSTR_DEFAULTICON},
                {"type", ASSOCSTR_FRIENDLYDOCNAME}};
    int status = 0;
    for (const auto &row : rows) {
        wchar_t buffer[2048];
        DWORD size = sizeof buffer / sizeof buffer[0];
        if (AssocQueryStringW(ASSOCF_NOTRUNCATE, row.what, extension.c_str(), L"open", buffer, &size) == S_OK)
            std::printf("%s %s\n", row.name, utf8(buffer).c_str());
        else if (row.what == ASSOCSTR_COMMAND)
            status = 1;
    }
    return status;
}

// The process and its descendants share a job, whose completion port says
// when the last of them has ended.
int runAll(std::wstring commandLine)
{
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
    JOBOBJECT_ASSOCIATE_COMPLETION_PORT association{};
    association.CompletionKey = job;
    association.CompletionPort = port;
    if (!job || !port ||
        !SetInformationJobObject(job, JobObjectAssociateCompletionPortInformation, &association, sizeof association)) {
        std::fprintf(stderr, "shell_probe: no job object (%lu)\n", GetLastError());
        return 2;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                        &startup, &process)) {
        std::fprintf(stderr, "shell_probe: cannot run %s (%lu)\n", utf8(commandLine).c_str(), GetLastError());
        return 2;
    }
    AssignProcessToJobObject(job, process.hProcess);
    ResumeThread(process.hThread);
    const ULONGLONG deadline = GetTickCount64() + 60000;
    for (;;) {
        DWORD message = 0;
        ULONG_PTR key = 0;
        LPOVERLAPPED detail = nullptr;
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline ||
            !GetQueuedCompletionStatus(port, &message, &key, &detail, static_cast<DWORD>(deadline - now))) {
            std::fputs("shell_probe: still running after a minute\n", stderr);
            return 3;
        }
        if (key == reinterpret_cast<ULONG_PTR>(job) && message == JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO)
            break;
    }
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    return static_cast<int>(status);
}

int hold()
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"shell_probe";
    if (!RegisterClassW(&windowClass) || !CreateWindowExW(0, windowClass.lpszClassName, L"shell_probe", 0, 0, 0, 0, 0,
                                                          nullptr, nullptr, windowClass.hInstance, nullptr)) {
        std::fprintf(stderr, "shell_probe: no window (%lu)\n", GetLastError());
        return 2;
    }
    std::puts("holding");
    std::fflush(stdout);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
    return 0;
}

} // namespace

int main()
{
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    const std::wstring command = argc >= 2 ? argv[1] : L"";
    if (command == L"assoc" && argc == 3)
        return assoc(argv[2]);
    if (command == L"run" && argc == 3)
        return runAll(argv[2]);
    if (command == L"hold" && argc == 2)
        return hold();
    std::fputs("usage: shell_probe assoc .EXT | shell_probe run \"COMMAND LINE\" | shell_probe hold\n", stderr);
    return 2;
}
