#pragma once

#include <QString>
#include <optional>
#include <utility>

// What a conversion produced, or why it produced nothing: the message names
// the line, word or length at fault, ready to show as it is.
template <class T> class IrResult
{
public:
    IrResult(T value)
        : m_value(std::move(value))
    { }
    static IrResult failure(QString error)
    {
        IrResult r;
        r.m_error = std::move(error);
        return r;
    }

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }
    const T &value() const { return *m_value; }
    T &value() { return *m_value; }
    const T &operator*() const { return *m_value; }
    const T *operator->() const { return &*m_value; }
    const QString &error() const { return m_error; }

private:
    IrResult() = default;
    std::optional<T> m_value;
    QString m_error;
};
