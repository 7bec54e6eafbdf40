#pragma once

#include <QString>

#include <optional>
#include <utility>

namespace qv {

// The text pipeline of the application's message box, without widgets.

inline constexpr int kMsgSplitLength = 1250;       // texts this long or longer go into two boxes
inline constexpr int kMsgTextWidthTwips = 6135;    // width of the message area at design
inline constexpr int kMsgLineTwips = 255;          // height of one text line
inline constexpr int kTwipsPerPixel = 15;

// The request as it travels in gstrMsg: the kind digit, the countdown right-aligned in four
// characters, then the text.
QString encodeMsgRequest(int kind, int countdownSeconds, const QString& text);
struct DecodedMsgRequest {
    int kind = 0;
    int countdownSeconds = 0;
    QString text;
};
DecodedMsgRequest decodeMsgRequest(const QString& request);

// A text of kMsgSplitLength characters or more split in two, after its last line break at or before
// character 990, else after its last blank there: the first part ends with "...(contd)"; the
// second is not split again. Nothing for a shorter text.
std::optional<std::pair<QString, QString>> splitLongMessage(const QString& text);

// Drops a run of "@" line breaks (and the digits, blanks and line ends among them) at the end.
QString trimTrailingBreaks(const QString& text);

// Characters per line of a message area so many twips wide (77 at design).
int msgCharsPerLine(int widthTwips = kMsgTextWidthTwips);

// "@" and lone line feeds turned into CR LF, and the number of lines the box needs at
// charsPerLine characters a line.
struct MsgDisplayText {
    QString text;
    int lines = 1;
};
MsgDisplayText buildMsgDisplayText(const QString& text, int charsPerLine);

// The whole pipeline from the request's text to what the box shows.
MsgDisplayText msgBoxDisplayText(const QString& requestText);

} // namespace qv
