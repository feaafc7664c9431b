// Frames from any local process on the command channel, as the role step and
// the command step read them: nothing crashes, a connection's readers never
// outlive its socket, and only a parseable command closes the connection.
//
// Input: the text messages of one connection, separated by NUL bytes.
#include <QCoreApplication>
#include <QByteArray>
#include <QJsonDocument>
#include <QList>
#include <QPointer>
#include <QWebSocket>

#include <cstdlib>

#include "channelobject.h"
#include "command.h"
#include "commandsocket.h"
#include "rolesocket.h"

namespace {

constexpr int maxFrames = 16;

struct Fixture {
    Fixture()
        : app(argc, argv)
    {
        channel = new ChannelObject();
        // The window's side of a command: the parse, and the end of the
        // exchange for whatever parses.
        QObject::connect(channel, &ChannelObject::commandReaderCreated, channel, [](CommandSocket *reader) {
            QObject::connect(reader, &CommandSocket::sendCommand, reader, [reader](const QString &message) {
                if (parseCommand(message).endsExchange)
                    reader->endExchange();
            });
        });
    }

    int argc = 1;
    char name[16] = "fuzz_command";
    char *argv[2] = {name, nullptr};
    QCoreApplication app;
    ChannelObject *channel = nullptr;
};

// Only the deletions: the run stays on the code under test.
void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// The debug lines of every input would dominate the run time.
static void discardMessage(QtMsgType, const QMessageLogContext &, const QString &)
{
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    static const QtMessageHandler quiet = qInstallMessageHandler(discardMessage);
    (void)quiet;
    static Fixture *fixture = new Fixture();

    const QByteArray input(reinterpret_cast<const char *>(data), static_cast<int>(size));
    QList<QByteArray> frames = input.split('\0');
    if (frames.size() > maxFrames)
        frames = frames.mid(0, maxFrames);

    QPointer<QWebSocket> socket = new QWebSocket();
    QPointer<RoleSocket> role = fixture->channel->servePeer(socket);

    bool roleTaken = false;
    bool commandTaken = false;
    for (int i = 0; i < frames.size() && socket; ++i) {
        const QString frame = QString::fromUtf8(frames.at(i));
        const bool parses = !QJsonDocument::fromJson(frame.toUtf8()).isNull();
        const bool inCommandStep = !fixture->channel->findChildren<CommandSocket *>().isEmpty();
        emit socket->textMessageReceived(frame);
        flushDeletes();
        if (inCommandStep && parses)
            commandTaken = true;
        if (!inCommandStep && !roleTaken && parses)
            roleTaken = true;
        // The role reader goes with the first parseable role, whatever it says.
        if (roleTaken && role)
            std::abort();
        if (!roleTaken && !role)
            std::abort();
    }

    // Only a parseable command in the command step closes the connection.
    if (commandTaken == bool(socket))
        std::abort();

    delete socket;
    flushDeletes();
    if (role || !fixture->channel->findChildren<CommandSocket *>().isEmpty())
        std::abort(); // readers must not outlive their connection
    return 0;
}
