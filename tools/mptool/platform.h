// What mptool asks of the system beyond the core: its arguments and standard
// streams, opening a text, and telling whether two names are one stored file.
#pragma once

#include <cstdint>
#include <string>

// Called first in main. On Windows: the arguments again in UTF-8, from the
// wide command line whatever the code page; standard input and output in
// binary mode (no "\r\n" for "\n", no end at ^Z); the console shown UTF-8.
// On POSIX systems: a file-size limit makes writes fail with EFBIG instead
// of ending the program by SIGXFSZ.
void preparePlatform(int &argc, char **&argv);

// Opens a file to read it as it is (binary, not inherited by children).
// -1 with errno set when it cannot.
int openForReading(const std::string &path);

// Whether descriptor `fd` is a folder.
bool isFolder(int fd);

// Whether the name `path` leads to a socket, which no program can open as a
// file. Always false on Windows.
bool namesSocket(const std::string &path);

// A stored file's identity: its device (volume) and its number there. Not
// known for what holds nothing that writing could destroy (terminals, pipes,
// devices), nor for a file not made yet.
struct FileIdentity {
    bool known = false;
    std::uint64_t device = 0;
    std::uint64_t number = 0;

    // Whether both are known and the same stored file, however each was
    // spelt or linked.
    bool sameAs(const FileIdentity &other) const
    {
        return known && other.known && device == other.device && number == other.number;
    }
};

FileIdentity identityOf(int fd);
FileIdentity identityOf(const std::string &path);

// Whether the stored file open as `fd` is the one `path` names.
inline bool sameStoredFile(int fd, const std::string &path)
{
    return identityOf(fd).sameAs(identityOf(path));
}
// The same for two names.
inline bool sameStoredFile(const std::string &a, const std::string &b)
{
    return identityOf(a).sameAs(identityOf(b));
}

// Whether the descriptor `fd` is open.
bool isOpenDescriptor(int fd);

// Whether the descriptor `fd` is a terminal (on Windows, a console).
bool isTerminal(int fd);

// Whether the name `path` leads to a terminal (on Windows, a console),
// however it is spelt: /dev/tty, /dev/stdout or /proc/self/fd/1 when
// standard output is one, a link to one; CON, CONOUT$. Nothing is created
// or changed; on POSIX systems only a device is opened to look (without
// becoming the controlling terminal, and without waiting).
bool namesTerminal(const std::string &path);
