#pragma once

#include "ir/IrResult.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

// IRP notation, the public notation for IR protocols: a general part
// {carrier,unit,msb}, a bit coding <...|...>, a bare irstream (...) with
// repeat markers, definitions {...} and parameter specs [...]. This holds the
// subset the protocol table needs, parsed once; Irp::render and Irp::match
// are the one encoder and the one decoder that interpret it.
namespace Irp {

struct Expr
{
    enum Op : quint8 {
        Number,
        Name,
        Negate,
        Complement,
        Not,
        BitCount,
        Add,
        Sub,
        Mul,
        Div,
        Mod,
        Pow,
        Shl,
        Shr,
        And,
        Or,
        Xor,
        Eq,
        Ne,
        Lt,
        Le,
        Gt,
        Ge,
        LogicalAnd,
        LogicalOr,
        Conditional,
        Field, // a:b:c, bits b wide from bit c
        Rest, // a::c, everything from bit c
    };
    Op op = Number;
    int a = -1, b = -1, c = -1;
    qint64 value = 0;
};

struct Item
{
    enum Kind : quint8 { Flash, Gap, Extent, Bits, Stream, Assign };
    Kind kind = Flash;
    double us = 0; // Flash, Gap, Extent
    int value = -1; // Bits, Assign: expression
    int width = -1, offset = -1; // Bits: expressions (no offset: -1)
    bool complement = false; // Bits: ~ before the field
    int name = -1; // Assign: the name set; Bits: the name when the value is one
    int stream = -1; // Stream
};

struct Stream
{
    enum Repeat : quint8 { Once, Star, Plus, Count };
    QList<Item> items;
    int bitspec = -1; // -1: the enclosing one
    Repeat repeat = Once;
    int count = 1;
};

struct BitSpec
{
    QList<QList<double>> symbols; // signed microseconds: + flash, - gap
    int bitsPerSymbol = 1;
};

struct Parameter
{
    int name = -1;
    qint64 min = 0, max = 0;
    int defaultValue = -1; // expression
    bool memory = false; // @: kept from one press to the next (a toggle)
};

struct Protocol
{
    QString text;
    double carrierHz = 38000;
    double unitUs = 1;
    bool msb = false;
    QList<Expr> exprs;
    QList<Stream> streams; // the top one first
    QList<BitSpec> bitspecs; // the top one first
    QStringList names;
    QList<int> definitions; // per name: expression, or -1
    QList<Parameter> parameters;

    // The top stream as intro, repeat part and ending.
    int introEnd = 0, repeatItem = -1; // items of the top stream
    bool repeatWhole = false; // the top stream itself repeats

    // How many received durations the first frame may take, with room for
    // what parameters and joined half-bits change: what decoding looks at.
    int window = 1024;
    // Whether a bit's closing half may join the next one's (biphase), and
    // the shortest element of its bit specs.
    bool joins = false;
    double unit = 0;

    int nameIndex(const QString &name) const { return int(names.indexOf(name)); }
};

// The protocol an IRP text describes, or a message naming the character at
// fault.
IrResult<Protocol> parse(const QString &text);

// Values by name index (a protocol has at most maxNames); unset names read
// as 0. Fixed arrays: decoding makes many and allocates none.
constexpr int maxNames = 32;
struct Values
{
    std::array<qint64, maxNames> v{};
    std::array<bool, maxNames> set{};
    explicit Values(int = 0) { }
};

qint64 evaluate(const Protocol &p, int expr, const Values &values);

// An expression, or "NAME=expression,..." assignments, over a protocol's
// names (new names join them); the message, or nothing.
QString addExpression(Protocol &p, const QString &text, int *expr);
QString addAssignments(Protocol &p, const QString &text, QList<QPair<int, int>> *out);

enum class Part { First, Repeat };

// The durations (mark first, each a whole microsecond) of the first frame
// (the intro, or one repeat where there is none or it must come at least
// once) or of one more repeat. `values` carries assignments from one to the
// next.
QList<int> render(const Protocol &p, Part part, Values &values);

// What one part of the protocol found at `start` in `durations`: the
// parameters, the durations it took (the gap after it included where
// present) and how far they were off what the protocol sends.
struct Match
{
    Values values;
    int count = 0;
    double error = 0; // mean relative deviation, and each header's
};
// A reading already further off than `worse` is given up before it is
// compared whole.
std::optional<Match> match(const Protocol &p, Part part, const QList<int> &durations, int start,
    const Values *given, double worse = 1e9);

} // namespace Irp
