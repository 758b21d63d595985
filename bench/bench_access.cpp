// The cost of one access word check: time and the memory it adds, for the
// derivation the editor used before (PBKDF2-HMAC-SHA256 written by hand over
// QMessageAuthenticationCode, 50,000 rounds) and the library candidates.
//   bench_access [RUNS]   (9 unless given)
// Each candidate runs in a child process of its own, so that the memory one
// of them takes cannot hide another's: the figure is the growth of the
// child's peak resident set (VmHWM) over the checks. Time is given as wall
// clock and as the process's processor time, which a busy machine does not
// inflate.
#include "AccessWord.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

#ifdef BENCH_WITH_OPENSSL
#include <openssl/evp.h>
#endif
#include <sodium.h>

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

const char word[] = "Depot-yard";
const unsigned char salt[16] = {0x5f, 0x0c, 0x2a, 0x9e, 0x41, 0xd7, 0xb3, 0x68,
                                0x6a, 0x1e, 0x90, 0xc4, 0xd2, 0xf7, 0xa0, 0x35};

// The earlier version's derivation, as it was, to compare against.
QByteArray oldPbkdf2(const QByteArray &password, const QByteArray &salt, int iterations, int length)
{
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, password);
    QByteArray key;
    for (quint32 block = 1; key.size() < length; ++block) {
        QByteArray index(4, '\0');
        index[0] = char(block >> 24);
        index[1] = char(block >> 16);
        index[2] = char(block >> 8);
        index[3] = char(block);
        mac.reset();
        mac.addData(salt);
        mac.addData(index);
        QByteArray u = mac.result();
        QByteArray t = u;
        for (int i = 1; i < iterations; ++i) {
            mac.reset();
            mac.addData(u);
            u = mac.result();
            for (qsizetype k = 0; k < t.size(); ++k)
                t[k] = char(t[k] ^ u[k]);
        }
        key += t;
    }
    return key.left(length);
}

struct Candidate {
    const char *name;
    bool (*check)();
};

unsigned char out[32];

bool oldHandWritten()
{
    const QByteArray key = oldPbkdf2(QByteArray(word), QByteArray(reinterpret_cast<const char *>(salt), 16), 50000, 32);
    std::memcpy(out, key.constData(), 32);
    return true;
}

#ifdef BENCH_WITH_OPENSSL
bool opensslPbkdf2(int iterations)
{
    return PKCS5_PBKDF2_HMAC(word, int(std::strlen(word)), salt, sizeof salt, iterations, EVP_sha256(), 32, out) == 1;
}
bool openssl50k()
{
    return opensslPbkdf2(50000);
}
bool openssl600k()
{
    return opensslPbkdf2(600000);
}
#endif

bool argon2id(unsigned long long ops, size_t mem)
{
    return crypto_pwhash(out, sizeof out, word, std::strlen(word), salt, ops, mem, crypto_pwhash_ALG_ARGON2ID13) == 0;
}
// What the editor does now: a check of a stored word.
bool editorCheck()
{
    const QByteArray key = AccessWord::argon2id(QByteArray(word), QByteArray(reinterpret_cast<const char *>(salt), 16),
                                                AccessRecord::Passes, AccessRecord::MemoryKiB, 32);
    return key.size() == 32;
}
bool argon2id19m3()
{
    return argon2id(3, 19 * 1024 * 1024);
}
bool argon2id46m1()
{
    return argon2id(1, 46 * 1024 * 1024);
}

const Candidate candidates[] = {
    {"old: hand-written PBKDF2-SHA256, 50,000", oldHandWritten},
#ifdef BENCH_WITH_OPENSSL
    {"OpenSSL PBKDF2-SHA256, 50,000", openssl50k},
    {"OpenSSL PBKDF2-SHA256, 600,000", openssl600k},
#endif
    {"now: Argon2id, m 19 MiB, t 2 (libsodium)", editorCheck},
    {"libsodium Argon2id, m 19 MiB, t 3", argon2id19m3},
    {"libsodium Argon2id, m 46 MiB, t 1", argon2id46m1},
};

long peakKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

struct Result {
    double medianMs = 0;    // wall clock
    double medianCpuMs = 0; // the process's processor time: what the check costs, however busy the machine
    long addedKiB = 0;
};

double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Runs `c` once to warm up and `runs` times measured, in a child; the child
// writes its result to `fd`.
void measure(const Candidate &c, int runs, int fd)
{
    const long before = peakKiB();
    std::vector<double> ms, cpu;
    bool ok = c.check();
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = cpuMs();
        ok = c.check() && ok;
        cpu.push_back(cpuMs() - cpuStart);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    std::sort(cpu.begin(), cpu.end());
    Result r{ok ? ms[ms.size() / 2] : -1, cpu[cpu.size() / 2], peakKiB() - before};
    if (write(fd, &r, sizeof r) != sizeof r)
        _exit(1);
    _exit(0);
}

} // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    if (sodium_init() < 0)
        return 1;
    std::printf("median of %d checks each, after one warm-up; memory: growth of the peak resident set\n\n", runs);
    std::printf("%-42s %10s %8s %10s %8s %12s\n", "derivation", "time", "ratio", "cpu", "ratio", "memory");
    double oldMs = 0, oldCpuMs = 0;
    for (const Candidate &c : candidates) {
        int pipeFd[2];
        if (pipe(pipeFd) != 0)
            return 1;
        const pid_t pid = fork();
        if (pid == 0) {
            close(pipeFd[0]);
            measure(c, runs, pipeFd[1]);
        }
        close(pipeFd[1]);
        Result r;
        const bool got = read(pipeFd[0], &r, sizeof r) == sizeof r;
        close(pipeFd[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        if (!got || r.medianMs < 0) {
            std::printf("%-42s failed\n", c.name);
            continue;
        }
        if (oldMs == 0) {
            oldMs = r.medianMs;
            oldCpuMs = r.medianCpuMs;
        }
        std::printf("%-42s %7.1f ms %7.2fx %7.1f ms %7.2fx %8ld KiB\n", c.name, r.medianMs, r.medianMs / oldMs,
                    r.medianCpuMs, r.medianCpuMs / oldCpuMs, r.addedKiB);
    }
    return 0;
}
