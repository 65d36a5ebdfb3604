// Shapes loopback for a bench: a rate cap (tc tbf), random UDP loss and UDP blackouts (nftables).
// Only ever inside a private network namespace holding nothing but lo: anywhere else it refuses,
// so the machine's own loopback is never touched (header-only: each bench is one translation unit).
#pragma once

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <net/if.h>

#include <algorithm>
#include <cstdio>

namespace lumo::bench {

class LinkShaper final {
public:
    // Empty when shaping is allowed here, else why not.
    static QString refusal()
    {
        QStringList names;
        if (struct if_nameindex *interfaces = if_nameindex()) {
            for (struct if_nameindex *i = interfaces; i->if_index != 0 || i->if_name != nullptr; ++i) {
                names << QString::fromLocal8Bit(i->if_name);
            }
            if_freenameindex(interfaces);
        }
        if (names != QStringList{QStringLiteral("lo")}) {
            return QStringLiteral("this network namespace has %1, not only lo").arg(names.join(QLatin1Char(' ')));
        }
        const QString own = QFile::symLinkTarget(QStringLiteral("/proc/self/ns/net"));
        const QString first = QFile::symLinkTarget(QStringLiteral("/proc/1/ns/net"));
        if (own.isEmpty() || own == first) {
            return QStringLiteral("not in a network namespace of its own");
        }
        return {};
    }

    ~LinkShaper() { clear(); }

    // "4mbit", "1500kbit": passed to tc as given.
    bool cap(const QString &rate)
    {
        m_capped =
            run(QStringLiteral("tc"),
                {QStringLiteral("qdisc"), QStringLiteral("replace"), QStringLiteral("dev"), QStringLiteral("lo"),
                 QStringLiteral("root"), QStringLiteral("tbf"), QStringLiteral("rate"), rate, QStringLiteral("burst"),
                 QStringLiteral("32kbit"), QStringLiteral("latency"), QStringLiteral("50ms")});
        return m_capped;
    }

    // Drops `percent` (0.01 steps) of the UDP datagrams lo carries, both directions.
    bool loss(double percent)
    {
        if (!ensureTable()) {
            return false;
        }
        return nft(QStringLiteral("add rule inet lumo_bench loss meta l4proto udp numgen random mod 10000 < %1 drop")
                       .arg(int(std::clamp(percent, 0.0, 100.0) * 100.0 + 0.5)));
    }

    bool blackout(bool on)
    {
        if (!ensureTable()) {
            return false;
        }
        return on ? nft(QStringLiteral("add rule inet lumo_bench blackout meta l4proto udp drop"))
                  : nft(QStringLiteral("flush chain inet lumo_bench blackout"));
    }

    void clear()
    {
        if (m_table) {
            nft(QStringLiteral("delete table inet lumo_bench"));
            m_table = false;
        }
        if (m_capped) {
            run(QStringLiteral("tc"), {QStringLiteral("qdisc"), QStringLiteral("del"), QStringLiteral("dev"),
                                       QStringLiteral("lo"), QStringLiteral("root")});
            m_capped = false;
        }
    }

private:
    bool ensureTable()
    {
        if (!m_table) {
            m_table = nft(QStringLiteral("add table inet lumo_bench")) &&
                      nft(QStringLiteral("add chain inet lumo_bench loss { type filter hook output priority 0; }")) &&
                      nft(QStringLiteral("add chain inet lumo_bench blackout { type filter hook output priority 1; }"));
        }
        return m_table;
    }

    static bool nft(const QString &command) { return run(QStringLiteral("nft"), {command}); }

    // Blocking for the few ms the tool takes; no event loop runs meanwhile.
    static bool run(const QString &program, const QStringList &arguments)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        if (!process.waitForFinished(5000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            std::fprintf(stderr, "%s %s failed: %s\n", qPrintable(program),
                         qPrintable(arguments.join(QLatin1Char(' '))),
                         qPrintable(QString::fromLocal8Bit(process.readAll()).trimmed()));
            return false;
        }
        return true;
    }

    bool m_table = false;
    bool m_capped = false;
};

} // namespace lumo::bench
