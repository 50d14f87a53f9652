#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <random>

namespace sim {

// What a real receiver does to the commands it hears, for the loop-back: the
// demodulator's marks come out longer (or shorter) by a fixed amount, every
// edge wanders a little, the carrier is measured off, and now and then it
// misses an edge. None of them by default.
struct LoopDefects
{
    static constexpr int MaxStretchUs = 5000;
    static constexpr int MaxJitterUs = 5000;
    static constexpr int MaxCarrierOffsetKHz = 100;

    // Added to every mark and taken from the space after it.
    int stretchUs = 0;
    // Every edge but the first moved by up to this much either way, drawn
    // from a generator started with `seed` when the defects are set.
    int jitterUs = 0;
    quint32 seed = 1;
    // Added to the carrier the instrument reports (kept within 1-255 kHz).
    int carrierOffsetKHz = 0;
    // Edge number (1 = the first mark's start) that goes unseen: the level
    // before it lasts until the edge after it, which vanishes too, so the
    // signal keeps its levels; 0 for none. The first and the last edge are
    // never lost.
    int lostEdge = 0;

    bool isNone() const { return *this == LoopDefects(); }
    // "none", or "marks +150 us, jitter 30 us seed 7, carrier +3 kHz, edge 21 lost".
    QString describe() const;

    bool operator==(const LoopDefects &) const = default;
};

// A frame of 50 us samples as the defective receiver hears it, and its
// carrier; `random` draws the jitter.
QByteArray withDefects(
    const QByteArray &frameSamples, const LoopDefects &defects, std::mt19937 &random);
int carrierWithDefects(int carrierKHz, const LoopDefects &defects);

// "stretch 150 jitter 30 7 carrier 3 lose 21", "none", in any order; nothing
// when a word is out of place.
std::optional<LoopDefects> loopDefectsOf(const QStringList &words);

} // namespace sim
