/*
 * Keeps the faults set on a line, each with its scope and the count of arrived requests from which
 * it acts. requestArrived advances that count; isActive compares it with each fault's start, and
 * take also removes a one-shot fault once it acts. The table maps each fault to its console name
 * and back.
 */
#include "line/Faults.h"

#include <array>
#include <utility>

namespace sim {

namespace {
// Console names, matched without regard to case by fromName and listed in this order by names.
constexpr std::array<std::pair<Fault, const char *>, 9> Names{{
    {Fault::Silence, "silence"},
    {Fault::WrongCrc, "crc"},
    {Fault::Busy, "busy"},
    {Fault::Refused, "refused"},
    {Fault::Split, "split"},
    {Fault::Partial, "partial"},
    {Fault::ExtraBytes, "extra"},
    {Fault::DoubleAnswer, "double"},
    {Fault::Vanish, "vanish"},
}};
} // namespace

// Setting a fault again replaces its earlier setting. Example: with 10 requests arrived and
// afterRequests 3, actsFrom is 14, so requests 11 to 13 pass untouched and the 14th is acted on; 0
// acts on any count.
void Faults::set(Fault fault, FaultScope scope, int afterRequests)
{
    // The request being answered now has already arrived, so it is not one
    // of those to wait for.
    m_set[fault] = {scope, afterRequests > 0 ? m_requests + afterRequests + 1 : 0};
}

void Faults::clear(Fault fault)
{
    m_set.erase(fault);
}

void Faults::clearAll()
{
    m_set.clear();
}

bool Faults::isSet(Fault fault) const
{
    return m_set.count(fault) != 0;
}

bool Faults::isActive(Fault fault) const
{
    const auto it = m_set.find(fault);
    return it != m_set.end() && m_requests >= it->second.actsFrom;
}

bool Faults::take(Fault fault)
{
    if (!isActive(fault))
        return false;
    const auto it = m_set.find(fault);
    // An until-cleared fault stays in the map and acts again on every later request.
    if (it->second.scope == FaultScope::NextAnswer)
        m_set.erase(it);
    return true;
}

QString Faults::describe() const
{
    if (m_set.empty())
        return QStringLiteral("none");
    QStringList parts;
    for (const auto &[fault, setting] : m_set) {
        QString how = setting.scope == FaultScope::NextAnswer ? QStringLiteral("next answer")
                                                              : QStringLiteral("until cleared");
        // Example: actsFrom 14 with 10 requests arrived leaves 14 - 10 - 1 = 3 more requests to
        // wait; 0 or less shows no wait.
        const qint64 waiting = setting.actsFrom - m_requests - 1;
        if (waiting > 0)
            how += QStringLiteral(", after %1 more request%2")
                       .arg(waiting)
                       .arg(waiting == 1 ? QString() : QStringLiteral("s"));
        parts << QStringLiteral("%1 (%2)").arg(name(fault), how);
    }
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
