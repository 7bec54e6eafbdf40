#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextDocument>
#include <QXmlStreamReader>
#include <algorithm>
#include <gtest/gtest.h>
#include <map>

namespace {

struct Caption {
    QString form;
    QString control;
    QString raw; // with its access-key marks
    bool menuItem = false;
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
            QStringList actions;
            bool inText = false;
            while (!xml.atEnd()) {
                xml.readNext();
                if (xml.isStartElement()) {
                    const auto name = xml.name();
                    const bool control = (name == QLatin1String("widget")
                                             && kinds.contains(xml.attributes().value("class").toString()))
                        || name == QLatin1String("action");
                    owners << (control ? xml.attributes().value("name").toString() : QString());
                    if (name == QLatin1String("action"))
                        actions << owners.last();
                    if (name == QLatin1String("property"))
                        inText = xml.attributes().value("name") == QLatin1String("text");
                    if (name == QLatin1String("string") && inText && owners.size() >= 3
                        && !owners[owners.size() - 3].isEmpty()) {
                        const QString control = owners[owners.size() - 3];
                        const QString text = xml.readElementText(); // also reads the end of the string
                        owners.removeLast();
                        if (!text.isEmpty())
                            out.push_back(
                                { QFileInfo(file.fileName()).fileName(), control, text, actions.contains(control) });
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

QString helpPageHtml()
{
    QFile page(QStringLiteral(QV_SOURCE_DIR "/app/beside/Quorvantelmisk.html"));
    EXPECT_TRUE(page.open(QIODevice::ReadOnly));
    return QString::fromUtf8(page.readAll());
}

// The parts of the page (from one <h2 id="..."> to the next) that tell of each window; the main
// window's menu items have a part of their own.
QStringList partsOf(const Caption& caption)
{
    if (caption.menuItem)
        return { "menus" };
    static const std::map<QString, QStringList> parts {
        { "frm_main.ui", { "main" } },
        { "frm_settings.ui", { "options" } },
        { "frm_families.ui", { "families", "workbook" } },
        { "frm_debug.ui", { "debug" } },
        { "frm_about.ui", { "menus" } },
        { "frm_msg_box.ui", { "boxes" } },
        { "frm_progress_rpt.ui", { "boxes" } },
        { "large_pic_form.ui", { "boxes" } },
    };
    const auto it = parts.find(caption.form);
    return it == parts.end() ? QStringList() : it->second;
}

// The names a part of the page gives as names: in bold, as a table cell, or in quotes; a cell or
// bold text listing several ("Min Date, Max Date") gives each.
QStringList namesIn(const QString& html, const QString& part)
{
    const qsizetype start = html.indexOf(QStringLiteral("<h2 id=\"%1\">").arg(part));
    EXPECT_GE(start, 0) << part.toStdString();
    const qsizetype end = html.indexOf(QStringLiteral("<h2"), start + 1);
    const QString text = html.mid(start, end < 0 ? -1 : end - start);
    // Each kind on its own: a bold name may stand inside a cell.
    static const QRegularExpression kinds[] = {
        QRegularExpression(QStringLiteral("<b>(.*?)</b>"), QRegularExpression::DotMatchesEverythingOption),
        QRegularExpression(QStringLiteral("<td>(.*?)</td>"), QRegularExpression::DotMatchesEverythingOption),
        QRegularExpression(QStringLiteral("\"([^\"<]*)\"")),
    };
    QStringList out;
    for (const QRegularExpression& kind : kinds) {
        for (auto it = kind.globalMatch(text); it.hasNext();) {
            QTextDocument doc;
            doc.setHtml(it.next().captured(1));
            const QString name = doc.toPlainText().simplified();
            out << name << name.split(QStringLiteral(", "));
        }
    }
    return out;
}

// Each window's captions are named in its own part of the page, not only somewhere on it.
TEST(HelpPage, NamesEachWindowsCaptionsInThatWindowsPart)
{
    const QString html = helpPageHtml();
    for (const Caption& c : formCaptions()) {
        const QStringList parts = partsOf(c);
        ASSERT_FALSE(parts.isEmpty()) << c.form.toStdString() << " has no part of the help page";
        QStringList names;
        for (const QString& part : parts)
            names << namesIn(html, part);
        const QString caption = shown(c.raw).simplified();
        EXPECT_TRUE(names.contains(caption)) << c.form.toStdString() << " " << c.control.toStdString() << ": \""
                                             << caption.toStdString() << "\" is not named in its part of the help page";
    }
}

TEST(HelpPage, ShowsNoAccessKeyMarks)
{
    // Inside a word ("Re&peat") or at its start ("&Save").
    static const QRegularExpression mark(QStringLiteral("&\\w"));
    const QString text = helpPageText();
    const QRegularExpressionMatch found = mark.match(text);
    EXPECT_FALSE(found.hasMatch()) << text.mid(std::max<qsizetype>(0, found.capturedStart() - 20), 50).toStdString();
}

} // namespace
