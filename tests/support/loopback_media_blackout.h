// Silences the media path of a same-machine session while its signaling keeps flowing: every UDP
// datagram and every TCP segment (ICE may pick a TCP pair) on loopback goes into a queue that holds
// nothing, except those of the signaling's TCP port. Only for a process inside a network namespace
// of its own (it changes that namespace's loopback). Header-only: the benchmarks use it too, and
// they build without Qt Test.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace lumo::test {

inline bool runTrafficControl(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("tc"), arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// An htb class whose queue holds nothing takes the media; `signalingPort` keeps its TCP. False when
// tc can't do it here.
inline bool dropMediaOnLoopback(quint16 signalingPort)
{
    const QString port = QString::number(signalingPort);
    const auto filter = [](const QString &prio, QStringList match, const QString &flow) {
        QStringList arguments{"filter", "add", "dev", "lo", "parent", "1:", "protocol", "ip", "prio", prio, "u32"};
        return runTrafficControl(arguments + match + QStringList{"flowid", flow});
    };
    return runTrafficControl({"qdisc", "add", "dev", "lo", "root", "handle", "1:", "htb", "default", "10"}) &&
           runTrafficControl(
               {"class", "add", "dev", "lo", "parent", "1:", "classid", "1:10", "htb", "rate", "10gbit"}) &&
           runTrafficControl(
               {"class", "add", "dev", "lo", "parent", "1:", "classid", "1:20", "htb", "rate", "10gbit"}) &&
           runTrafficControl({"qdisc", "add", "dev", "lo", "parent", "1:20", "handle", "20:", "pfifo", "limit", "0"}) &&
           filter("1", {"match", "ip", "protocol", "6", "0xff", "match", "ip", "sport", port, "0xffff"}, "1:10") &&
           filter("2", {"match", "ip", "protocol", "6", "0xff", "match", "ip", "dport", port, "0xffff"}, "1:10") &&
           filter("3", {"match", "ip", "protocol", "17", "0xff"}, "1:20") &&
           filter("4", {"match", "ip", "protocol", "6", "0xff"}, "1:20");
}

inline void restoreLoopback()
{
    runTrafficControl({"qdisc", "del", "dev", "lo", "root"});
}

} // namespace lumo::test
