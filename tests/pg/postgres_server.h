// A PostgreSQL server of the test's own: Debian's initdb in a temporary folder, pg_ctl on a unix
// socket in that folder (no TCP port to share), run as the user nobody when the test runs as
// root (the server refuses root). Stop and Start again make an outage.
#pragma once

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace mira::test {

inline constexpr char kPostgresBin[] = "/usr/lib/postgresql/15/bin";

class PostgresServer {
  public:
    PostgresServer() = default;
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;
    ~PostgresServer() {
        if (made_) {
            Stop();
            std::error_code ec;
            std::filesystem::remove_all(folder_, ec);
        }
    }

    // Makes the cluster and starts it; false with why (for SKIPPED) when it cannot be had.
    bool Make(std::string& why) {
        namespace fs = std::filesystem;
        const std::string initdb = std::string(kPostgresBin) + "/initdb";
        if (::access(initdb.c_str(), X_OK) != 0)
            return why = initdb + " is missing (Debian package postgresql-15)", false;
        char folder[] = "/tmp/mira-pg-XXXXXX";
        if (!::mkdtemp(folder)) return why = "no temporary folder", false;
        folder_ = folder;
        made_ = true;
        if (::geteuid() == 0) {
            const passwd* nobody = ::getpwnam("nobody");
            if (!nobody) return why = "running as root, and there is no user nobody", false;
            if (::chown(folder, nobody->pw_uid, nobody->pw_gid) != 0)
                return why = "cannot give " + folder_ + " to nobody", false;
            as_ = {"/usr/sbin/runuser", "-u", "nobody", "--"};
        }
        ::chmod(folder, 0755);
        if (Run({initdb, "-D", Data(), "-A", "trust", "-U", "mira", "--no-sync", "-E", "UTF8"},
                "initdb") != 0)
            return why = "initdb failed: " + Output("initdb"), false;
        return Start(why);
    }

    bool Start(std::string& why) {
        const std::string options = "-c listen_addresses='' -c unix_socket_directories='" +
                                    folder_ + "' -c fsync=off -p 5432";
        if (Run({std::string(kPostgresBin) + "/pg_ctl", "-D", Data(), "-l", folder_ + "/server.log",
                 "-o", options, "-w", "-t", "30", "start"},
                "pg_ctl") != 0)
            return why = "pg_ctl start failed: " + Output("pg_ctl") + Output("server.log"), false;
        running_ = true;
        return true;
    }

    void Stop() {
        if (!running_) return;
        Run({std::string(kPostgresBin) + "/pg_ctl", "-D", Data(), "-m", "fast", "-w", "-t", "30",
             "stop"},
            "pg_ctl");
        running_ = false;
    }

    // The address a station is given: the socket folder, the port, the user; no password.
    std::string Address() const {
        return "postgresql:///postgres?host=" + folder_ + "&port=5432&user=mira";
    }

    // What psql prints for sql, unaligned, one row per line, fields split by '|'.
    std::string Query(const std::string& sql) const {
        const std::string command = std::string("/usr/bin/psql -X -q -At -h '") + folder_ +
                                    "' -p 5432 -U mira -d postgres -c \"" + sql + "\" 2>&1";
        std::string out;
        if (std::FILE* p = ::popen(command.c_str(), "r")) {
            char chunk[4096];
            for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, p)) > 0;)
                out.append(chunk, got);
            ::pclose(p);
        }
        return out;
    }

  private:
    std::string Data() const { return folder_ + "/data"; }

    std::string Output(const std::string& name) const {
        std::string text;
        if (std::FILE* f = std::fopen((folder_ + "/" + name).c_str(), "r")) {
            char chunk[4096];
            for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
                text.append(chunk, got);
            std::fclose(f);
        }
        return text;
    }

    // Runs args (as nobody when root), its output into the folder's file name; its exit status.
    int Run(std::vector<std::string> args, const std::string& name) const {
        args.insert(args.begin(), as_.begin(), as_.end());
        const std::string out = folder_ + "/" + name;
        std::fflush(nullptr);  // the child's stdout is the file, without the parent's buffer
        const pid_t pid = ::fork();
        if (pid < 0) return -1;
        if (pid == 0) {
            if (std::FILE* f = std::freopen(out.c_str(), "w", stdout)) (void)f;
            ::dup2(STDOUT_FILENO, STDERR_FILENO);
            if (::chdir(folder_.c_str()) != 0) ::_exit(126);
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string folder_;
    std::vector<std::string> as_;
    bool made_ = false, running_ = false;
};

}  // namespace mira::test
