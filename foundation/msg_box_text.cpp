/*
 * Carries message box requests as one flat string and turns their text into what the box shows.
 * Nothing here keeps state: encoding and decoding mirror each other through fixed character
 * positions, while the display path first trims the end of the text, then normalises its breaks
 * and counts lines.
 */
#include "foundation/msg_box_text.h"

#include <cmath>

namespace qv {

QString encodeMsgRequest(int kind, int countdownSeconds, const QString& text)
{
    // rightJustified pads but does not cut, so the countdown must fit four characters for
    // decodeMsgRequest to find the text at offset 5.
    return QString::number(kind).left(1) + QString::number(countdownSeconds).rightJustified(4, ' ') + text;
}

DecodedMsgRequest decodeMsgRequest(const QString& request)
{
    DecodedMsgRequest d;
    if (!request.isEmpty())
        d.kind = request.at(0).isDigit() ? request.at(0).digitValue() : 0;
    d.countdownSeconds = request.mid(1, 4).trimmed().toInt();
    d.text = request.mid(5);
    return d;
}

std::optional<std::pair<QString, QString>> splitLongMessage(const QString& text)
{
    if (text.size() < kMsgSplitLength)
        return std::nullopt;
    // A list of lines is cut after a whole line, a paragraph after a word.
    int cut = 0;
    for (int pos = 990; pos >= 1 && cut == 0; --pos)
        if (text.at(pos - 1) == '\r' || text.at(pos - 1) == '\n')
            cut = pos;
    // A cut between CR and LF moves past the LF, so the second part does not open with a stray
    // line break.
    if (cut > 0 && text.at(cut - 1) == '\r' && text.at(cut) == '\n')
        ++cut;
    for (int pos = 990; pos >= 1 && cut == 0; --pos)
        if (text.at(pos - 1) == ' ')
            cut = pos;
    if (cut == 0)
        cut = 1240;
    return std::make_pair(text.left(cut) + QStringLiteral("...(contd)"), text.mid(cut));
}

QString trimTrailingBreaks(const QString& text)
{
    auto ignorable = [](QChar c) {
        return (c >= '0' && c <= '9') || c == ' ' || c == '@' || c == '\r' || c == '\n';
    };
    int last = text.size() - 1;
    while (last >= 0 && ignorable(text.at(last)))
        --last;
    if (last < 0 || last == text.size() - 1)
        return text;
    // Text is dropped only from the first "@" in the trailing run: "Room 12@@" gives "Room 12",
    // and "Total 15" stays whole.
    const int at = text.indexOf('@', last + 1);
    return at < 0 ? text : text.left(at);
}

int msgCharsPerLine(int widthTwips)
{
    return int(std::lround(widthTwips / 80.0));
}

MsgDisplayText buildMsgDisplayText(const QString& text, int charsPerLine)
{
    MsgDisplayText out;
    out.text.reserve(text.size() + 16);
    int column = 0;
    QChar previous;
    for (const QChar c : text) {
        if (c == '\r') {
            out.text += c;
            ++out.lines;
            column = 0;
        } else if (c == '\n' && previous == '\r') {
            out.text += c;
        } else if (c == '\n' || c == '@') {
            out.text += QStringLiteral("\r\n");
            ++out.lines;
            column = 0;
        } else {
            out.text += c;
            // With 77 characters a line, the 78th opens the second line as its column 1.
            if (++column > charsPerLine) {
                ++out.lines;
                column = 1;
            }
        }
        previous = c;
    }
    return out;
}

MsgDisplayText msgBoxDisplayText(const QString& requestText)
{
    return buildMsgDisplayText(trimTrailingBreaks(requestText), msgCharsPerLine());
}

} // namespace qv
