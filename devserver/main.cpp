/*
 * Reads the options, starts the server on the loopback port and then runs the event loop until the
 * application quits. The port is printed only after listening succeeds, because a requested port
 * of 0 gets its real number there. A bad port value exits with 2, a failed listen with 1.
 */
#include "dev_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lumo-devserver"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("In-memory backend for the dev run and the tests."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port on 127.0.0.1 (0 picks a free one)."), QStringLiteral("N"),
                                        QStringLiteral("0"));
    const QCommandLineOption testOption(QStringLiteral("test"), QStringLiteral("Enable the /__test/ control API."));
    parser.addOption(portOption);
    parser.addOption(testOption);
    // Handles --help and unknown options itself by printing a text and ending the process.
    parser.process(app);

    bool isNumber = false;
    const uint port = parser.value(portOption).toUInt(&isNumber);
    // The range test has to come before the cast to 16 bits, which would turn 70000 into 4464.
    if (!isNumber || port > 65535) {
        std::fprintf(stderr, "lumo-devserver: --port takes a number from 0 to 65535\n");
        return 2;
    }

    using lumo::devserver::DevServer;
    DevServer server(parser.isSet(testOption) ? DevServer::Mode::Test : DevServer::Mode::Normal);
    const quint16 listening = server.listenOnLoopback(static_cast<quint16>(port));
    if (listening == 0) {
        std::fprintf(stderr, "lumo-devserver: cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }

    // Scripts and the test harness read the port from this exact line.
    std::printf("lumo-devserver listening on http://127.0.0.1:%u\n", static_cast<unsigned>(listening));
    // Output to a pipe is usually buffered in blocks, so without the flush a waiting script might
    // not see the line.
    std::fflush(stdout);

    return QCoreApplication::exec();
}
