#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace sim {

// What the board was asked to send out on its IR emitter.
struct Transmission
{
    enum class Kind {
        StoredCommand, // "s": one stored command
        CommandMask, // "r": the stored commands whose bits are set
        TestFrame, // "o": a frame sent with the test header and blocks
    };

    Kind kind = Kind::StoredCommand;
    // StoredCommand: its index; CommandMask: every index whose bit is set.
    QList<int> indices;
    // CommandMask: the 16 bytes as received.
    QByteArray mask;
    // TestFrame: carrier and the frame cut to the length of the header.
    int carrierKHz = 0;
    QByteArray frame;

    // "transmitted command 5", "transmitted commands 1, 17", "test frame ..."
    QString describe() const;

    bool operator==(const Transmission &) const = default;
};

} // namespace sim
