// Silences the media path of a same-machine session while its signaling keeps flowing: every UDP
// datagram on loopback goes into a queue that holds nothing, TCP passes. Only for a process inside
// a network namespace of its own (it changes that namespace's loopback). Header-only: the benchmarks
// use it too, and they build without Qt Test.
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

// An htb class whose queue holds nothing takes all of UDP. False when tc can't do it here.
inline bool dropUdpOnLoopback()
{
    return runTrafficControl({"qdisc", "add", "dev", "lo", "root", "handle", "1:", "htb", "default", "10"}) &&
           runTrafficControl(
               {"class", "add", "dev", "lo", "parent", "1:", "classid", "1:10", "htb", "rate", "10gbit"}) &&
           runTrafficControl(
               {"class", "add", "dev", "lo", "parent", "1:", "classid", "1:20", "htb", "rate", "10gbit"}) &&
           runTrafficControl({"qdisc", "add", "dev", "lo", "parent", "1:20", "handle", "20:", "pfifo", "limit", "0"}) &&
           runTrafficControl({"filter", "add", "dev", "lo", "parent", "1:", "protocol", "ip", "prio", "1", "u32",
                              "match", "ip", "protocol", "17", "0xff", "flowid", "1:20"});
}

inline void restoreLoopback()
{
    runTrafficControl({"qdisc", "del", "dev", "lo", "root"});
}

} // namespace lumo::test
