#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextDocument>
#include <QXmlStreamReader>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

struct Caption {
    QString form;
    QString control;
    QString raw; // with its access-key marks
};

// The captions of the menu items, buttons and check boxes of every form of the program.
std::vector<Caption> formCaptions()
{
    static const QStringList kinds { "QPushButton", "QToolButton", "QCheckBox", "QRadioButton" };
    std::vector<Caption> out;
    for (const char* folder : { "foundation", "imaging", "admin", "allocation" }) {
        QDirIterator files(QStringLiteral(QV_SOURCE_DIR "/") + QLatin1String(folder), { "*.ui" }, QDir::Files);
        while (files.hasNext()) {
            QFile file(files.next());
            EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
            QXmlStreamReader xml(&file);
            QStringList owners; // the control each open element belongs to, "" for none
            bool inText = false;
            while (!xml.atEnd()) {
                xml.readNext();
                if (xml.isStartElement()) {
                    const auto name = xml.name();
                    const bool control = (name == QLatin1String("widget")
                                             && kinds.contains(xml.attributes().value("class").toString()))
                        || name == QLatin1String("action");
                    owners << (control ? xml.attributes().value("name").toString() : QString());
                    if (name == QLatin1String("property"))
                        inText = xml.attributes().value("name") == QLatin1String("text");
                    if (name == QLatin1String("string") && inText && owners.size() >= 3
                        && !owners[owners.size() - 3].isEmpty()) {
                        const QString control = owners[owners.size() - 3];
                        const QString text = xml.readElementText(); // also reads the end of the string
                        owners.removeLast();
                        if (!text.isEmpty())
                            out.push_back({ QFileInfo(file.fileName()).fileName(), control, text });
                    }
                } else if (xml.isEndElement()) {
                    if (xml.name() == QLatin1String("property"))
                        inText = false;
                    owners.removeLast();
                }
            }
            EXPECT_FALSE(xml.hasError()) << file.fileName().toStdString();
        }
    }
    return out;
}

// A caption as the user reads it: "Re&peat Sel" is Repeat Sel, "&Rep && Save" is Rep & Save.
QString shown(QString raw)
{
    raw.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    raw.remove(QLatin1Char('&'));
    raw.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return raw;
}

QString helpPageText()
{
    QFile page(QStringLiteral(QV_SOURCE_DIR "/app/beside/Quorvantelmisk.html"));
    EXPECT_TRUE(page.open(QIODevice::ReadOnly));
    QTextDocument doc;
    doc.setHtml(QString::fromUtf8(page.readAll()));
    return doc.toPlainText().simplified();
}

TEST(HelpPage, NamesEveryMenuItemButtonAndCheckBoxOfTheWindows)
{
    const std::vector<Caption> captions = formCaptions();
    // The forms are read at all: the main window's menu is among them.
    ASSERT_TRUE(std::any_of(captions.begin(), captions.end(),
        [](const Caption& c) { return c.control == QLatin1String("mnuHelpCheckOnlineForUpdates"); }));
    const QString text = helpPageText();
    for (const Caption& c : captions)
        EXPECT_TRUE(text.contains(shown(c.raw).simplified()))
            << c.form.toStdString() << " " << c.control.toStdString() << ": \"" << shown(c.raw).toStdString()
            << "\" is not on the help page";
}

TEST(HelpPage, ShowsNoAccessKeyMarks)
{
    static const QRegularExpression mark(QStringLiteral("\\w&\\w"));
    const QString text = helpPageText();
    const QRegularExpressionMatch found = mark.match(text);
    EXPECT_FALSE(found.hasMatch()) << text.mid(std::max<qsizetype>(0, found.capturedStart() - 20), 50).toStdString();
}

} // namespace
