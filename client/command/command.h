#pragma once

#include <QString>

// What a local program may ask of the window over the command channel. A new
// command is one value here, one row in parseCommand and one case where the
// window carries it out.
enum class Command {
    GoLiveRoom, // show the live-room page, whatever it holds
    GoLogin,    // show the study centre
    Reload,     // reload the page on show, as F5 does
};

// A command message read: whether it ends the exchange, and what to do.
struct CommandRequest
{
    // Any JSON document ends the exchange: the connection is closed, even
    // when nothing is carried out.
    bool endsExchange = false;
    bool known = false;
    Command command = Command::GoLogin;
    // Why nothing is carried out, for the debug line.
    QString refusal;
};

// {"cmd": "<name>"}; other members are ignored.
CommandRequest parseCommand(const QString &message);
