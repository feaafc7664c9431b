// Command-channel client in C++ (Qt WebSockets):
//   bench_wsclient URL sequential COUNT [switch] [paced]
//                       COUNT exchanges one after another; "paced" waits
//                       pauseMsec before each
//   bench_wsclient URL concurrent COUNT [switch]   COUNT peers connected at once
// An exchange: connect, role, command, then wait until the server closes.
// The command is "GoLogin" (the page already showing), or with "switch"
// alternately "GoLiveRoom" and "GoLogin".
// Output, one JSON line: the microseconds of each exchange that completed, of
// its opening (TCP connect and handshake) and of its part from the command to
// the close (sequential) or the number served (concurrent), and the failures.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QWebSocket>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

const QString roleMessage = QStringLiteral("{\"type\":\"Command\"}");
const QString goLogin = QStringLiteral("{\"cmd\":\"GoLogin\"}");
const QString goLiveRoom = QStringLiteral("{\"cmd\":\"GoLiveRoom\"}");
bool switchPages = false;
constexpr int exchangeTimeoutMsec = 5000;
// A page switch keeps the window's GUI thread repainting for about 8-10 ms
// under Xvfb (back to back, 1 exchange in 100 takes over 15 ms). Paced
// exchanges start this long after the previous one ended, so each finds the
// window idle, as the one command sent for a user's action does. The first
// waits too: the run before may have ended with a switch.
constexpr int pauseMsec = 50;

// One peer: sends its two messages once connected and notes the server's close.
struct Peer {
    Peer(const QUrl &url, int index)
    {
        QObject::connect(&socket, &QWebSocket::connected, [this, index] {
            connected = true;
            openedNs = clock.nsecsElapsed();
            socket.sendTextMessage(roleMessage);
            commandSentNs = clock.nsecsElapsed();
            socket.sendTextMessage(switchPages && index % 2 == 0 ? goLiveRoom : goLogin);
        });
        // Served: the server closed a connection that had been open.
        QObject::connect(&socket, &QWebSocket::disconnected, [this] {
            closed = connected;
            const qint64 now = clock.nsecsElapsed();
            elapsedUs = now / 1000;
            commandUs = (now - commandSentNs) / 1000;
        });
        clock.start();
        socket.open(url);
    }

    QWebSocket socket;
    QElapsedTimer clock;
    bool connected = false;
    bool closed = false;
    qint64 openedNs = 0;
    qint64 commandSentNs = 0;
    qint64 elapsedUs = -1;
    qint64 commandUs = -1;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    bool paced = false;
    bool usable = args.size() >= 4;
    for (const QString &option : args.mid(4)) {
        if (option == QLatin1String("switch"))
            switchPages = true;
        else if (option == QLatin1String("paced"))
            paced = true;
        else
            usable = false;
    }
    if (!usable) {
        std::fprintf(stderr, "usage: bench_wsclient URL sequential|concurrent COUNT [switch] [paced]\n");
        return 2;
    }
    const QUrl url(args.at(1));
    const bool sequential = args.at(2) == QLatin1String("sequential");
    const int count = args.at(3).toInt();

    QJsonObject result;
    int failures = 0;
    if (sequential) {
        QJsonArray times;
        QJsonArray openTimes;
        QJsonArray commandTimes;
        for (int i = 0; i < count; ++i) {
            if (paced) {
                // Waits in the event loop, so the previous socket's deletion runs.
                QEventLoop pause;
                QTimer::singleShot(pauseMsec, &pause, &QEventLoop::quit);
                pause.exec();
            }
            QEventLoop loop;
            QTimer limit;
            limit.setSingleShot(true);
            QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
            Peer peer(url, i);
            QObject::connect(&peer.socket, &QWebSocket::disconnected, &loop, &QEventLoop::quit);
            limit.start(exchangeTimeoutMsec);
            loop.exec();
            if (peer.closed) {
                times.append(double(peer.elapsedUs));
                openTimes.append(double(peer.openedNs / 1000));
                commandTimes.append(double(peer.commandUs));
            } else {
                ++failures;
            }
        }
        result.insert(QStringLiteral("us"), times);
        result.insert(QStringLiteral("open_us"), openTimes);
        result.insert(QStringLiteral("command_us"), commandTimes);
    } else {
        std::vector<std::unique_ptr<Peer>> peers;
        QEventLoop loop;
        int open = count;
        for (int i = 0; i < count; ++i) {
            peers.push_back(std::make_unique<Peer>(url, i));
            QObject::connect(&peers.back()->socket, &QWebSocket::disconnected, &loop, [&] {
                if (--open == 0)
                    loop.quit();
            });
        }
        QTimer::singleShot(exchangeTimeoutMsec * 2, &loop, &QEventLoop::quit);
        loop.exec();
        int served = 0;
        for (const auto &peer : peers)
            served += peer->closed ? 1 : 0;
        failures = count - served;
        result.insert(QStringLiteral("served"), served);
    }
    result.insert(QStringLiteral("failures"), failures);
    std::printf("%s\n", QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
    return 0;
}
