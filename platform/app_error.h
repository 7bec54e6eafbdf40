#pragma once

#include <QString>

#include <exception>

namespace qv {

// The application error base: an interface-facility error code, so that the
// program's own numbers never collide with system error numbers.
inline constexpr long kAppErrorBase = -2147221504L;
inline constexpr long kErrLibGeneral = kAppErrorBase + 1000;     // copy, tokenizer, page, list item, bad URL, walker depth
inline constexpr long kErrListDelete = kAppErrorBase + 1;        // string list delete
inline constexpr long kErrHttpStatus = kAppErrorBase + 2000;
inline constexpr long kErrHttpUrl = kAppErrorBase + 3000;
inline constexpr long kErrHttpConnect = kAppErrorBase + 4001;

// The one exception type of the program: a number, the source that raised it and a text.
class AppError : public std::exception {
public:
    AppError(long number, QString source, QString description)
        : m_number(number), m_source(std::move(source)), m_description(std::move(description)),
          m_what(m_description.toUtf8())
    {
    }

    long number() const noexcept { return m_number; }
    const QString& source() const noexcept { return m_source; }
    const QString& description() const noexcept { return m_description; }
    const char* what() const noexcept override { return m_what.constData(); }

    // The same error passed on under another source, as the framed routines do.
    AppError withSource(QString source) const { return AppError(m_number, std::move(source), m_description); }

private:
    long m_number;
    QString m_source;
    QString m_description;
    QByteArray m_what;
};

} // namespace qv
