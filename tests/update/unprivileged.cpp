/*
 * Picks its method by effective user, because root is not held back by the folder's mode bits. The
 * forked child reports through its exit code and sends any error text over a pipe, from which the
 * parent rebuilds a Status; whatever the step changes in memory stays in the child.
 */
#include "update/unprivileged.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace zentik::update::testing {

Status without_write_permission(const std::filesystem::path& dir, const std::function<Status()>& step) {
    if (::geteuid() != 0) {
        ::chmod(dir.c_str(), 0555);
        Status st = step();
        ::chmod(dir.c_str(), 0755);
        return st;
    }
    ::chmod(dir.c_str(), 0755);
    int fds[2];
    if (::pipe(fds) != 0) return err("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0) return err("fork failed");
    if (pid == 0) {
        ::close(fds[0]);
        // Groups go first: once the user id is dropped, the process may no longer change them.
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) _exit(2);
        Status st = step();
        const std::string text = st.ok() ? "" : st.error();
        if (::write(fds[1], text.data(), text.size()) < 0) _exit(3);
        _exit(st.ok() ? 0 : 1);
    }
    ::close(fds[1]);
    std::string text;
    char buf[512];
    // Reads until end of file, which comes only because the parent has already closed its own
    // write end.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Codes 0 and 1 are the step's result; 2 and 3 mean the child could not drop privileges or
    // report.
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) return err("the unprivileged child failed to run");
    if (WEXITSTATUS(status) == 0) return ok_status();
    return err(text);
}

}  // namespace zentik::update::testing
