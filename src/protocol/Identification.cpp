#include "protocol/Identification.h"

#include "protocol/AnswerBytes.h"

QString identificationText(const QByteArray &answer)
{
    const AnswerBytes a(answer);
    const QByteArray text = answer.mid(6, qMax<qsizetype>(0, answer.size() - 8));
    return QString::fromLatin1(text) + QStringLiteral("  v") + QString::number(a.at(5)) + u'.'
        + QString::number(a.at(6));
}
