#pragma once

#include <QDir>
#include <QFile>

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
        result.fds = int(QDir(QStringLiteral("/proc/self/fd"))
                             .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)
                             .size());
        result.threads =
            int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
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
};

} // namespace lumo::test
