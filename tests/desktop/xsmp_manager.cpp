// A small X session manager for the desktop tests. It starts one program as
// its client (with SESSION_MANAGER pointing at itself) and, for each line
// "logout" on standard input, asks the client to save itself for a shutdown
// with any interaction allowed, grants the interaction it asks for, and then
// tells it to die, or, when it called the shutdown off, that the shutdown is
// cancelled. Every step of the protocol is printed as a line on standard
// output. It ends with the client's exit status once the client has ended.
//   xsmp_manager PROGRAM [ARG...]
#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The single client's state, shared by the SMlib callbacks and the poll loop in main. clientIce is
// set once a connection is accepted, so the loop can poll it; client is set later by newClient,
// when the session protocol starts on that connection. The callbacks run inside
// IceProcessMessages, called from main, so nothing here needs a lock. dropClient resets both.
SmsConn client = nullptr;
IceConn clientIce = nullptr;
pid_t child = 0;

void say(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::putchar('\n');
    // Output to a pipe is held back in blocks, so without the flush a test waiting for a line
    // would not see it in time.
    std::fflush(stdout);
}

// SMlib hands over previousId, which is freed here and may be null. When no id can be generated
// the literal is sent instead; free then gets the null id, never the literal.
Status registerClient(SmsConn conn, SmPointer, char *previousId)
{
    char *id = SmsGenerateClientID(conn);
    const Status status = SmsRegisterClientReply(conn, id ? id : const_cast<char *>("xsmp-test-client"));
    std::free(id);
    std::free(previousId);
    say("registered");
    return status;
}

void interactRequest(SmsConn conn, SmPointer, int dialogType)
{
    say("interact-request %s", dialogType == SmDialogError ? "error" : "normal");
    SmsInteract(conn);
}

// Only reports. Whether the shutdown goes on is decided in saveYourselfDone, from the success
// flag.
void interactDone(SmsConn, SmPointer, Bool cancelShutdown)
{
    say("interact-done cancel=%d", cancelShutdown ? 1 : 0);
}

void saveYourselfRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool)
{
    say("save-yourself-request");
}

void saveYourselfPhase2Request(SmsConn conn, SmPointer)
{
    say("phase2-request");
    // Phase 2 is for clients that must wait until the others have saved. With one client there is
    // nobody to wait for, so it is granted at once.
    SmsSaveYourselfPhase2(conn);
}

void saveYourselfDone(SmsConn conn, SmPointer, Bool success)
{
    say("save-yourself-done success=%d", success ? 1 : 0);
    if (success) {
        say("die");
        SmsDie(conn);
    } else {
        say("shutdown-cancelled");
        SmsShutdownCancelled(conn);
    }
}

// SmsCleanUp frees only the session layer, so the ICE connection is closed separately. With
// negotiation off it closes at once instead of asking the other side first. The null checks and
// resets let this run again at client exit, after closeConnection or a lost connection has already
// called it.
void dropClient()
{
    if (client)
        SmsCleanUp(client);
    if (clientIce) {
        IceSetShutdownNegotiation(clientIce, False);
        IceCloseConnection(clientIce);
    }
    client = nullptr;
    clientIce = nullptr;
}

void closeConnection(SmsConn, SmPointer, int count, char **reasons)
{
    say("close-connection");
    SmFreeReasons(count, reasons);
    dropClient();
}

// The callback owns the array and every property in it. Nothing is stored, which is why
// getProperties answers with an empty list.
void setProperties(SmsConn, SmPointer, int count, SmProp **props)
{
    for (int i = 0; i < count; ++i)
        SmFreeProperty(props[i]);
    std::free(props);
}

void deleteProperties(SmsConn, SmPointer, int count, char **names)
{
    for (int i = 0; i < count; ++i)
        std::free(names[i]);
    std::free(names);
}

void getProperties(SmsConn conn, SmPointer)
{
    SmsReturnProperties(conn, 0, nullptr);
}

Status newClient(SmsConn conn, SmPointer, unsigned long *mask, SmsCallbacks *callbacks, char **)
{
    // Returning 0 refuses the session, leaving the first client's state as it was.
    if (client) // one client only
        return 0;
    client = conn;
    clientIce = SmsGetIceConnection(conn);
    // The mask below tells SMlib which of these entries are filled in, so a callback added here
    // needs its bit there too.
    std::memset(callbacks, 0, sizeof *callbacks);
    callbacks->register_client.callback = registerClient;
    callbacks->interact_request.callback = interactRequest;
    callbacks->interact_done.callback = interactDone;
    callbacks->save_yourself_request.callback = saveYourselfRequest;
    callbacks->save_yourself_phase2_request.callback = saveYourselfPhase2Request;
    callbacks->save_yourself_done.callback = saveYourselfDone;
    callbacks->close_connection.callback = closeConnection;
    callbacks->set_properties.callback = setProperties;
    callbacks->delete_properties.callback = deleteProperties;
    callbacks->get_properties.callback = getProperties;
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
            SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask |
            SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask |
            SmsGetPropertiesProcMask;
    return 1;
}

// Anyone on this machine may connect: the test's client has no ICE cookie.
Bool anyHost(char *)
{
    return True;
}

// ICElib's default handler exits the process. Returning instead lets IceProcessMessages report the
// I/O error to main, which drops the client and keeps running.
void ignoreIoError(IceConn) {}

void stopChild(int signal)
{
    // Before the fork child is 0, and kill(0, ...) would signal the whole process group.
    if (child > 0)
        kill(child, signal);
    // _exit may be called in a signal handler, exit may not. SIGTERM, 15, gives status 143.
    _exit(128 + signal);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: xsmp_manager PROGRAM [ARG...]\n");
        return 2;
    }
    char error[256] = "";
    if (!SmsInitialize("varlush-test", "1.0", newClient, nullptr, anyHost, sizeof error, error)) {
        std::fprintf(stderr, "xsmp_manager: %s\n", error);
        return 2;
    }
    IceSetIOErrorHandler(ignoreIoError);
    int count = 0;
    IceListenObj *listeners = nullptr;
    if (!IceListenForConnections(&count, &listeners, sizeof error, error) || count == 0) {
        std::fprintf(stderr, "xsmp_manager: %s\n", error);
        return 2;
    }
    // Only the local socket is offered.
    std::string address;
    for (int i = 0; i < count; ++i) {
        // This check admits the ICE connection itself; the anyHost given to SmsInitialize admits
        // the session protocol on top of it.
        IceSetHostBasedAuthProc(listeners[i], anyHost);
        char *id = IceGetListenConnectionString(listeners[i]);
        if (std::strncmp(id, "local/", 6) == 0 && address.empty())
            address = id;
        std::free(id);
    }
    // With no local listener, the client gets the comma-separated list of all addresses.
    if (address.empty()) {
        char *ids = IceComposeNetworkIdList(count, listeners);
        address = ids;
        std::free(ids);
    }

    std::signal(SIGTERM, stopChild);
    std::signal(SIGINT, stopChild);
    // Writing to a client that has gone must fail as an I/O error, not kill the manager.
    std::signal(SIGPIPE, SIG_IGN);
    child = fork();
    if (child < 0) {
        std::perror("xsmp_manager: fork");
        return 2;
    }
    if (child == 0) {
        setenv("SESSION_MANAGER", address.c_str(), 1);
        execvp(argv[1], argv + 1);
        std::perror("xsmp_manager: exec");
        // 127 is the shell's status for a command that could not be run; the parent prints it as
        // "client-exited 127".
        _exit(127);
    }
    say("started");

    std::string input;
    bool inputOpen = true;
    for (;;) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            // A client killed by a signal gives 128 plus its number: SIGKILL, 9, becomes 137.
            const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            say("client-exited %d", code);
            dropClient();
            IceFreeListenObjs(count, listeners);
            return code;
        }
        // Rebuilt each round, because the client connection and standard input come and go.
        std::vector<pollfd> fds;
        for (int i = 0; i < count; ++i)
            fds.push_back({IceGetListenConnectionNumber(listeners[i]), POLLIN, 0});
        if (clientIce)
            fds.push_back({IceConnectionNumber(clientIce), POLLIN, 0});
        if (inputOpen)
            fds.push_back({STDIN_FILENO, POLLIN, 0});
        // No descriptor reports the child's end, so the 50 ms timeout brings the loop back to
        // waitpid. After EINTR, revents are still 0 and every entry is skipped.
        if (poll(fds.data(), fds.size(), 50) < 0 && errno != EINTR)
            return 2;
        for (const pollfd &p : fds) {
            if (!(p.revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            if (p.fd == STDIN_FILENO) {
                char buffer[256];
                const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
                if (n <= 0) {
                    // An input at its end stays ready, so polling it further would spin. The loop
                    // goes on until the client ends.
                    inputOpen = false;
                    continue;
                }
                input.append(buffer, size_t(n));
                // A read may end inside a line: "log" stays in input until "out\n" arrives. One
                // read may also hold several lines.
                for (size_t end; (end = input.find('\n')) != std::string::npos;) {
                    const std::string line = input.substr(0, end);
                    input.erase(0, end + 1);
                    // A logout that comes before the session is set up is dropped, not queued.
                    if (line == "logout" && client) {
                        say("save-yourself shutdown");
                        SmsSaveYourself(client, SmSaveBoth, True, SmInteractStyleAny, False);
                    }
                }
            } else if (clientIce && p.fd == IceConnectionNumber(clientIce)) {
                if (IceProcessMessages(clientIce, nullptr, nullptr) == IceProcessMessagesIOError) {
                    say("connection-lost");
                    dropClient();
                }
            } else {
                for (int i = 0; i < count; ++i) {
                    if (p.fd != IceGetListenConnectionNumber(listeners[i]))
                        continue;
                    IceAcceptStatus accepted;
                    IceConn conn = IceAcceptConnection(listeners[i], &accepted);
                    if (!conn || accepted != IceAcceptSuccess)
                        continue;
                    // Finish the connection's setup before anything else.
                    IceConnectStatus state;
                    while ((state = IceConnectionStatus(conn)) == IceConnectPending)
                        if (IceProcessMessages(conn, nullptr, nullptr) == IceProcessMessagesIOError)
                            break;
                    // After an I/O error breaks the loop, state still says pending, so the
                    // connection is asked again.
                    if (state != IceConnectAccepted && IceConnectionStatus(conn) != IceConnectAccepted) {
                        IceCloseConnection(conn);
                        continue;
                    }
                    say("connected");
                    clientIce = conn;
                }
            }
        }
    }
}
