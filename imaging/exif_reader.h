#pragma once

#include "platform/ole_date.h"
#include "platform/variant.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

namespace qv {

// Runtime error numbers the reader raises (as qv::AppError with the source "clsEXIFreader").
inline constexpr long kErrSubscriptOutOfRange = 9;
inline constexpr long kErrFileNotFound = 53;
inline constexpr long kErrDeviceIO = 57;
inline constexpr long kErrPathFileAccess = 75;

// One directory entry of the EXIF block. MakerNote is always false: maker notes are not walked.
struct ExifTagRecord {
    int32_t Tag = 0;
    bool MakerNote = false;
    int32_t Type = 0;
    uint32_t Count = 0;
    uint32_t Offset = 0;
    qint64 valueField = 0; // position of the entry's value field in the block read
};

// Reads the EXIF block of a JPEG photo into tag records. One reader serves many photos, one
// after another: every Load starts from a clean reader, so nothing of one photo is seen by the
// next. Only the head of a file is read (the markers up to the EXIF segment and that segment);
// every offset is checked against the bytes read. Not for use from two threads at once.
class clsEXIFreader {
public:
    // True while the reader holds the EXIF block of the current file. Setting it false makes the
    // next Tag load the stored path again.
    bool IsLoaded = false;

    // Stores the path to read; records already loaded stay.
    void setPicFile(const QString& path) { m_picFile = path; }
    const QString& picFile() const { return m_picFile; }

    // A non-empty argument replaces the stored path; then the stored path is read (nothing
    // happens while it is empty). Throws AppError: 53/75/57 when the file cannot be opened or
    // read, 9 when a position it needs lies outside the bytes read (the records read before that
    // stay, and IsLoaded stays true once the TIFF header was read). A file without an EXIF block
    // returns with IsLoaded false.
    void Load(const QString& picFile = QString());
    // The same parse over bytes in memory (the head of a file, or all of it); the stored path is
    // left alone. Throws as Load does, apart from the file errors.
    void LoadBytes(const QByteArray& head);

    // ExifTag 0: the number of records, or Empty when there are none. Otherwise the value of the
    // first record with that tag, or Empty. Loads the stored path first when IsLoaded is false
    // (and throws what that Load throws).
    Variant Tag(int32_t exifTag = 0);
    // The value of a maker-note record with that tag; as none is ever read, always Empty.
    Variant MakerNoteTag(int32_t makerTag = 0) const;

    // The date and time of an EXIF date text "yyyy:mm:dd hh:nn:ss" (read by character position,
    // so the separators and anything after the 19th character do not matter). Values beyond their
    // unit carry into the next (month 13 is January of the next year, hour 24 the next day).
    // Fails, with *result the zero date, when a field is missing or not a number, when the
    // month or the day is 0 (cameras write an all-zero text for "no date"), or when the date falls
    // outside the years 100 to 9999.
    static bool ReturnDateType(const QString& pstrExifDate, OleDate* result);

private:
    void reset();
    void parseIfdChain(qint64 limit);
    Variant decode(const ExifTagRecord& r) const;
    uint16_t u16(qint64 pos) const;
    uint32_t u32(qint64 pos) const;

    QString m_picFile;
    QByteArray m_FileBytes; // the head of the file, positions as in the file
    qint64 m_TiffStart = 0;
    uint32_t m_ExifIFDOffset = 0;
    bool m_intel = false;
    std::vector<ExifTagRecord> m_Tags;
};

// The three steps every caller runs for a photo's date taken (Load, Tag 36867, ReturnDateType),
// going on past failures of the first two. False when no date came out; the caller then takes
// the file's modified time.
bool exifDateTaken(clsEXIFreader& reader, const QString& path, OleDate* result);

} // namespace qv
