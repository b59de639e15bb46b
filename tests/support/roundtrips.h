#pragma once
// Round trips in series, read from the wire records of the relays in front of a client's
// servers (TcpRelay::RecordWire): a command's depth is one more than that of the newest reply
// the client had received, from any of its servers, when it sent it; a reply (a preliminary
// one included) has the depth of the command it answers, and the greeting depth 0. Commands
// sent together have the same depth; one sent on a reply is one deeper. With a delay in the
// relays, replies of different depths reach the client that many delays apart, so the order
// of the merged records is the order the client saw them in.

#include "tests/support/tcprelay.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <algorithm>
#include <cctype>

struct TCommandDepth {
    int Relay; // index into the relays given
    QByteArray Line;
    int Depth;
};

inline QList<TCommandDepth> CommandDepths(const QList<const TcpRelay*>& relays) {
    struct Event {
        int Relay;
        TcpRelay::WireEvent Wire;
    };
    QList<Event> events;
    for (int r = 0; r < relays.size(); ++r)
        for (const TcpRelay::WireEvent& wire : relays[r]->Wire())
            events.append({r, wire});
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return a.Wire.AtNs < b.Wire.AtNs; });
    struct Connection {
        QByteArray FromClient;
        QByteArray FromServer;
        QList<int> Awaiting; // depths of the commands not answered yet, oldest first
    };
    QMap<QPair<int, int>, Connection> connections;
    QList<TCommandDepth> depths;
    int newest = 0;
    for (const Event& event : events) {
        Connection& c = connections[{event.Relay, event.Wire.Connection}];
        QByteArray& text = event.Wire.FromClient ? c.FromClient : c.FromServer;
        text += event.Wire.Bytes;
        qsizetype end;
        while ((end = text.indexOf("\r\n")) >= 0) {
            const QByteArray line = text.left(end);
            text.remove(0, end + 2);
            if (event.Wire.FromClient) {
                depths.append({event.Relay, line, newest + 1});
                c.Awaiting.append(newest + 1);
                continue;
            }
            const bool answer = line.size() >= 4 && line.at(3) == ' ' &&
                                std::isdigit(static_cast<unsigned char>(line.at(0)));
            if (!answer || c.Awaiting.isEmpty())
                continue; // a line of a longer reply, or the greeting
            const int depth = line.startsWith('1') ? c.Awaiting.front() : c.Awaiting.takeFirst();
            newest = std::max(newest, depth);
        }
    }
    return depths;
}

// The depths of the commands one relay passed on that start with `word` ("STOR "), in order.
inline QList<int> DepthsOf(const QList<TCommandDepth>& depths, int relay, const QByteArray& word) {
    QList<int> found;
    for (const TCommandDepth& d : depths)
        if (d.Relay == relay && d.Line.startsWith(word))
            found.append(d.Depth);
    return found;
}

// The round trips between one such command and the next: [4, 4] for STORs at depths 5, 9, 13.
inline QList<int> Steps(const QList<int>& depths) {
    QList<int> steps;
    for (qsizetype i = 1; i < depths.size(); ++i)
        steps.append(depths[i] - depths[i - 1]);
    return steps;
}
