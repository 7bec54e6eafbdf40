#pragma once

#include "platform/ole_date.h"

#include <QString>

#include <cstdint>
#include <variant>

namespace qv {

// A value that may be missing: empty (never set), null (the absent value of a database
// column), text, a 16- or 32-bit whole number, a 64-bit floating-point number, a date-time or
// a truth value. Null and empty are different values. A truth value holds -1 for true, 0 for false.
class Variant {
public:
    enum class Kind { Empty, Null, Text, Int16, Int32, Double, Date, Bool };

    Variant() = default;
    Variant(const QString& text) : m_kind(Kind::Text), m_data(text) {}
    Variant(const char* text) : m_kind(Kind::Text), m_data(QString::fromUtf8(text)) {}
    Variant(int value) : m_kind(Kind::Int32), m_data(static_cast<double>(value)) {}
    Variant(double value) : m_kind(Kind::Double), m_data(value) {}

    static Variant null() { return Variant(Kind::Null, 0.0); }
    static Variant int16(int16_t v) { return Variant(Kind::Int16, static_cast<double>(v)); }
    static Variant int32(int32_t v) { return Variant(Kind::Int32, static_cast<double>(v)); }
    static Variant number(double v) { return Variant(Kind::Double, v); }
    static Variant date(OleDate v) { return Variant(Kind::Date, v); }
    static Variant boolean(bool v) { return Variant(Kind::Bool, v ? -1.0 : 0.0); }

    Kind kind() const { return m_kind; }
    bool isEmpty() const { return m_kind == Kind::Empty; }
    bool isNull() const { return m_kind == Kind::Null; }
    bool isText() const { return m_kind == Kind::Text; }
    bool isDate() const { return m_kind == Kind::Date; }
    bool isBool() const { return m_kind == Kind::Bool; }
    // A number, a truth value or the empty value: the kinds that take part in arithmetic.
    bool isNumber() const
    {
        return m_kind == Kind::Int16 || m_kind == Kind::Int32 || m_kind == Kind::Double || m_kind == Kind::Bool ||
               m_kind == Kind::Empty;
    }

    // The text of a text value ("" for any other kind).
    QString text() const { return m_kind == Kind::Text ? std::get<QString>(m_data) : QString(); }
    // The numeric value of a number, truth value or date; 0 for empty, null and text.
    double toDouble() const { return m_kind == Kind::Text ? 0.0 : std::get<double>(m_data); }
    bool isTrue() const { return isNumber() || isDate() ? toDouble() != 0.0 : false; }

    // The value as the program shows it: numbers in invariant decimal form, truth values as
    // "True"/"False", dates as "yyyy-MM-dd hh:mm:ss" (the date or the time alone when the other is zero),
    // empty and null as "".
    QString displayText() const;

    // Same kind family and same value; texts compare exactly.
    friend bool operator==(const Variant& a, const Variant& b);

private:
    Variant(Kind k, double v) : m_kind(k), m_data(v) {}
    Kind m_kind = Kind::Empty;
    std::variant<double, QString> m_data = 0.0;
};

} // namespace qv
