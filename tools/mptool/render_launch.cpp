#include "render_launch.h"

#include "errors.h"
#include "picture_input.h"

#ifdef MPTOOL_RENDERER
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace varlush;

namespace mptool {

#ifdef MPTOOL_RENDERER
namespace {

// Whether only the file's owner can write to it: no one else at all, or the
// members of a group that is the owner's own private group (as Debian and
// Ubuntu give every user, with a umask of 002).
bool onlyOwnerWrites(const struct stat &st)
{
    if (st.st_mode & S_IWOTH)
        return false;
    if (!(st.st_mode & S_IWGRP))
        return true;
    const struct passwd *owner = ::getpwuid(st.st_uid);
    const struct group *group = ::getgrgid(st.st_gid);
    if (!owner || !group || owner->pw_gid != st.st_gid)
        return false;
    for (char **member = group->gr_mem; *member; ++member)
        if (std::string(*member) != owner->pw_name)
            return false;
    return true;
}

// Whether the program at `path` (links resolved) can only have been put
// there by root or by the user running mptool: it and every folder above it
// belong to one of them and nobody else may write to them, except to a
// sticky folder such as /tmp, where nobody may replace another's entries.
// Otherwise anyone could put a program of their own where mptool looks (a
// copy of mptool in a folder under /tmp, say) and have it run with the
// rights of whoever draws a picture.
bool installedSafely(const std::string &path)
{
    const uid_t me = ::geteuid();
    std::string at = path;
    for (bool file = true;; file = false) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0 || (st.st_uid != 0 && st.st_uid != me))
            return false;
        if (!onlyOwnerWrites(st) && (file || !(st.st_mode & S_ISVTX)))
            return false;
        if (at == "/")
            return true;
        const auto slash = at.find_last_of('/');
        at = slash == 0 ? "/" : at.substr(0, slash);
    }
}

} // namespace

// The drawing program is found where it was installed relative to this very
// executable (in the build tree it is built at the same place relative to
// mptool), never on the PATH: the mptool that runs is the one whose drawing
// program runs. /proc/self/exe names the executable itself, links resolved,
// however mptool was started.
[[noreturn]] void runRenderer(Renderer which, char **argv)
{
    const std::string selfLink = "/proc/self/exe";
    std::string self(4096, '\0');
    const ssize_t n = ::readlink(selfLink.c_str(), &self[0], self.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= self.size())
        throw InOutError::fromErrno(n < 0 ? errno : ENAMETOOLONG, selfLink);
    self.resize(static_cast<std::size_t>(n));
    const std::string renderer =
        self.substr(0, self.find_last_of('/') + 1) + (which == Renderer::Previews ? MPTOOL_PREVIEWER : MPTOOL_RENDERER);
    char real[PATH_MAX];
    if (::realpath(renderer.c_str(), real) == nullptr) {
        if (errno == ENOENT || errno == ENOTDIR)
            throw MapError("нет программы, которая рисует картинки (mptool установлен не полностью)", renderer);
        throw InOutError::fromErrno(errno, renderer);
    }
    if (!installedSafely(real))
        throw MapError("программу, которая рисует картинки, может подменить другой пользователь: "
                       "она или папка над ней не принадлежит ни вам, ни root, или в неё могут писать другие; "
                       "mptool её не запускает",
                       real);
    // The map may be a stream, as for mptool's other commands.
    if (::setenv(StreamsVariable, "1", 1) != 0)
        throw InOutError::fromErrno(errno);
    ::execv(real, argv);
    throw InOutError::fromErrno(errno, real);
}
#else
[[noreturn]] void runRenderer(Renderer, char **)
{
    throw MapError("mptool собран без Qt, картинки он не рисует");
}
#endif

} // namespace mptool
