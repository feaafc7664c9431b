/*
 * Turns a message into a CommandRequest by parsing it as JSON and looking its cmd up in a fixed
 * table; the first failing step sets the refusal.
 */
#include "command.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace {

struct CommandName
{
    const char *name;
    Command command;
};

const CommandName commandNames[] = {
    {"GoLiveRoom", Command::GoLiveRoom},
    {"GoLogin", Command::GoLogin},
    {"Reload", Command::Reload},
};

} // namespace

CommandRequest parseCommand(const QString &message)
{
    CommandRequest request;
    const QJsonDocument document = QJsonDocument::fromJson(message.toUtf8());
    if (document.isNull()) {
        request.refusal = QStringLiteral("not a JSON document");
        return request;
    }
    // Set before cmd is checked: {"cmd": 5} ends the exchange, unparsable text does not.
    request.endsExchange = true;
    const QJsonValue cmd = document.object().value(QLatin1String("cmd"));
    if (!cmd.isString()) {
        request.refusal = QStringLiteral("cmd missing or not a text");
        return request;
    }
    const QString name = cmd.toString();
    for (const CommandName &entry : commandNames) {
        // Case matters: "reload" matches no row.
        if (name == QLatin1String(entry.name)) {
            request.known = true;
            request.command = entry.command;
            return request;
        }
    }
    // command still holds its default, GoLogin, so callers must test known first.
    request.refusal = QStringLiteral("unknown command");
    return request;
}
