/*
 * Keeps the active faults in a map from fault to scope, so setting a fault again replaces its
 * scope instead of adding a second entry. Answer code asks take() for each fault, which uses up a
 * one-shot fault and leaves a lasting one. The name table maps each fault to its console word in
 * both directions.
 */
#include "Faults.h"

#include <array>
#include <utility>

namespace sim {

namespace {
// One entry per enumerator. name() returns an empty string for a fault missing here, and names()
// lists the words in this order.
constexpr std::array<std::pair<Fault, const char *>, 7> Names{{
    {Fault::Silence, "silence"},
    {Fault::WrongCrc, "crc"},
    {Fault::Busy, "busy"},
    {Fault::Refused, "refused"},
    {Fault::Split, "split"},
    {Fault::ExtraBytes, "extra"},
    {Fault::DoubleAnswer, "double"},
}};
} // namespace

void Faults::set(Fault fault, FaultScope scope)
{
    m_active[fault] = scope;
}

void Faults::clear(Fault fault)
{
    m_active.erase(fault);
}

void Faults::clearAll()
{
    m_active.clear();
}

bool Faults::isActive(Fault fault) const
{
    return m_active.count(fault) != 0;
}

// A NextAnswer entry is erased on its first take, so a second take of the same fault returns
// false. An UntilCleared entry stays until clear() or clearAll().
bool Faults::take(Fault fault)
{
    const auto it = m_active.find(fault);
    if (it == m_active.end())
        return false;
    if (it->second == FaultScope::NextAnswer)
        m_active.erase(it);
    return true;
}

QString Faults::describe() const
{
    if (m_active.empty())
        return QStringLiteral("none");
    QStringList parts;
    // The map is ordered by the enum's declaration order, so this listing does not depend on the
    // order the faults were set in.
    for (const auto &[fault, scope] : m_active)
        parts << QStringLiteral("%1 (%2)").arg(name(fault),
            scope == FaultScope::NextAnswer ? QStringLiteral("next answer")
                                            : QStringLiteral("until cleared"));
    return parts.join(QStringLiteral(", "));
}

QString Faults::name(Fault fault)
{
    for (const auto &[f, n] : Names)
        if (f == fault)
            return QString::fromLatin1(n);
    return {};
}

std::optional<Fault> Faults::fromName(const QString &name)
{
    for (const auto &[f, n] : Names)
        if (name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
            return f;
    return std::nullopt;
}

QStringList Faults::names()
{
    QStringList all;
    for (const auto &entry : Names)
        all << QString::fromLatin1(entry.second);
    return all;
}

} // namespace sim
