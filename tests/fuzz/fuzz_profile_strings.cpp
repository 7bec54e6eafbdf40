// libFuzzer target: the settings file. The input is the file; its last bytes name a section, a key
// and a value to write. A value written must read back as written, and a write must leave every
// other key as it read before.
#include "platform/profile_strings.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

using namespace qv;

namespace {

QString gPath;

[[noreturn]] void fail(const char* what, const QString& detail)
{
    std::fprintf(stderr, "%s: %s\n", what, detail.toUtf8().constData());
    std::abort();
}

// Names the program writes: no line breaks, no "]" in a section, no "=" in a key.
QString nameFrom(QByteArray bytes, char banned)
{
    bytes.replace('\r', ' ').replace('\n', ' ').replace('\0', ' ').replace(banned, ' ');
    return QString::fromUtf8(bytes);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static QTemporaryDir dir(QDir::tempPath() + "/qv-fuzz-ini-XXXXXX");
    gPath = dir.path() + "/Quorvantelmisk.ini";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // "file \x01 section \x01 key \x01 value": the last three parts name the write.
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    QList<QByteArray> parts = input.split('\x01');
    while (parts.size() < 4)
        parts.append(QByteArray("S"));
    const QByteArray valueBytes = parts.takeLast();
    const QString key = nameFrom(parts.takeLast(), '=');
    const QString section = nameFrom(parts.takeLast(), ']');
    const QByteArray file = parts.join('\x01');
    {
        QFile f(gPath);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(file);
    }
    // Values as the program writes them: one line, no blanks or quotes around it.
    QString value = nameFrom(valueBytes, '\r').left(kProfileValueMax - 1).trimmed();
    if (!value.isEmpty() && (value.front() == u'"' || value.front() == u'\''))
        value.prepend(u'x');

    const QString probeSection = QStringLiteral("Settings");
    const QStringList probeKeys = { QStringLiteral("SrcDir"), QStringLiteral("TgtDir"), QStringLiteral("PCName") };
    QStringList before;
    for (const QString& k : probeKeys)
        before << lib_ReadProfileString(probeSection, k, QStringLiteral("\x02"), gPath);

    if (!lib_WriteProfileString(section, key, value, gPath))
        return 0;
    const QString back = lib_ReadProfileString(section, key, QStringLiteral("\x02"), gPath);
    if (back != value)
        fail("a written value reads back differently", section + " / " + key + " = " + value + " -> " + back);
    const bool sameSection = section.trimmed().compare(probeSection, Qt::CaseInsensitive) == 0;
    for (int i = 0; i < probeKeys.size(); ++i) {
        if (sameSection && key.trimmed().compare(probeKeys[i], Qt::CaseInsensitive) == 0)
            continue;
        if (lib_ReadProfileString(probeSection, probeKeys[i], QStringLiteral("\x02"), gPath) != before[i])
            fail("a write changed another key", probeKeys[i]);
    }
    return 0;
}
