#pragma once

#include <QFile>

#include <dirent.h>

namespace lumo::test {

// What this process holds right now, read from /proc/self (Linux). Shared by the engine's leak
// tests and the benchmark (which builds without Qt Test).
struct ProcessResources {
    int fds = 0;
    int threads = 0;
    qint64 rssKib = 0;

    [[nodiscard]] static ProcessResources now()
    {
        ProcessResources result;
        result.fds = entriesIn("/proc/self/fd") - 1; // the listing's own descriptor
        result.threads = entriesIn("/proc/self/task");
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : status.readAll().split('\n')) {
                if (line.startsWith("VmRSS:")) {
                    result.rssKib = line.mid(6).trimmed().split(' ').value(0).toLongLong();
                }
            }
        }
        return result;
    }

private:
    [[nodiscard]] static int entriesIn(const char *path)
    {
        DIR *directory = opendir(path);
        if (directory == nullptr) {
            return 0;
        }
        int count = 0;
        while (const dirent *entry = readdir(directory)) {
            if (entry->d_name[0] != '.') {
                ++count;
            }
        }
        closedir(directory);
        return count;
    }
};

} // namespace lumo::test
