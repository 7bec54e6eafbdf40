#pragma once

#include <QElapsedTimer>
#include <QtGlobal>
#include <iostream>
#include <string>

namespace qv::test {

// With QV_MODEL_DAYS_SECONDS set (the sanitizer build sets it), the model's generated days run as
// long as the time spent on them in this run of the binary stays below that many seconds of wall
// time, which shrinks them by itself on a loaded machine; without it, every one runs. The days
// written out and the seeds that found faults do not go through here: they always run.
class GeneratedDays {
public:
    explicit GeneratedDays(std::string what)
        : m_what(std::move(what))
    {
    }
    GeneratedDays(const GeneratedDays&) = delete;
    GeneratedDays& operator=(const GeneratedDays&) = delete;
    ~GeneratedDays()
    {
        std::cout << m_what << ": " << m_ran << " of " << m_ran + m_left << " generated days ran";
        if (m_left > 0)
            std::cout << ", the rest left out after " << spentMs() / 1000 << " s on such days";
        std::cout << std::endl;
    }

    // Runs the day when it still fits; false when it was left out.
    template <class Day> bool run(Day&& day)
    {
        if (limitSeconds() >= 0 && spentMs() >= limitSeconds() * 1000) {
            ++m_left;
            return false;
        }
        QElapsedTimer clock;
        clock.start();
        day();
        spentMs() += clock.elapsed();
        ++m_ran;
        return true;
    }
    bool allRan() const { return m_left == 0; }

private:
    static qint64& spentMs()
    {
        static qint64 ms = 0;
        return ms;
    }
    static qint64 limitSeconds()
    {
        static const qint64 s = qEnvironmentVariableIsSet("QV_MODEL_DAYS_SECONDS")
            ? qEnvironmentVariableIntValue("QV_MODEL_DAYS_SECONDS")
            : -1;
        return s;
    }

    std::string m_what;
    int m_ran = 0;
    int m_left = 0;
};

} // namespace qv::test
