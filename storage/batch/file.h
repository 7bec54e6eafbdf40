#pragma once

#include "storage/batch/identity.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace qv {

// The command codes of a batch file block, with the number of argument lines each takes.
enum class BatchCode { CS, NS, DS, MS, RSL, RSR, DTF, DTD, NTD };

QString batchCodeText(BatchCode code);
// The code a line holds exactly (case-sensitive), if any.
std::optional<BatchCode> batchCodeFromLine(const QString& line);
int batchArgumentCount(BatchCode code);

inline constexpr char kBatchHeaderCount[] = "Number of times processed: ";
inline constexpr char kBatchDoneFolder[] = "Batchfiles Done";

// The longest PC name, in the bytes of its UTF-8 form: the transfer folder's longest names (another
// PC's marker on a batch file of this one, a copy's temporary name) carry it with up to 80 more
// bytes, and a file name holds at most 255.
inline constexpr int kPcNameMaxBytes = 150;

// File names (no folder): this PC's current file, a closed file and the processed copy of a file.
QString batchCurrentFileName(const QString& pcName);
QString batchClosedFileName(const QString& pcName, const QDateTime& closedAt);
QString batchDoneCopyName(const QString& batchFileName, const QDateTime& processedAt);
// Whether a file name is a current or closed file of that PC ("_Batchfile_????????????_<pc>.log"),
// compared case-sensitively.
bool isBatchFileOfPc(const QString& fileName, const QString& pcName);

// Splits text into lines at CR LF, CR or LF; a line end after the last line adds no empty line.
QStringList splitBatchLines(const QByteArray& bytes);

// The path as a block argument: relative to folder, parts joined with "\". Both are normalised
// first; nothing comes back for a path not strictly under folder, or with a part that holds "\"
// or a control character (a reader could not tell it from the next line or a subfolder).
std::optional<QString> relativeBatchPath(const QString& folder, const QString& path);
// Whether text can be one argument line naming a file or folder in one folder.
bool isWritableBatchName(const QString& name);

// The block's bytes (code line, argument lines, CR LF after each). Arguments are as written:
// relative paths and names. Nothing comes back for a wrong argument count or a bad line.
std::optional<QByteArray> formatBatchBlock(BatchCode code, const QStringList& arguments);
// The block arguments from what the program holds: for CS, NS, DS, MS, RSL, RSR a full path under
// srcDir as argument 1; CS's argument 2 and DTF's argument 1 full paths under tgtDir; NS's
// argument 2, DTD's and NTD's arguments names. Nothing when one of them cannot be written.
std::optional<QStringList> batchArguments(
    BatchCode code, const QStringList& given, const QString& srcDir, const QString& tgtDir);
QByteArray batchHeader(const QString& srcDir, const QString& tgtDir);

// The one test of "batch files on" for the start-up check and every writer: the setting
// CreateBatchs read as a number equals 1 (the Options window stores "1" or "0").
bool batchFilesOn(const QString& createBatchsValue);
bool batchFilesOn();

// The lines after a block that name the families it means (their identities), from the families
// database: given to the writers when the database opens. Until then blocks carry none.
using BatchFamilyLines = QByteArray (*)(const QString& code, const QStringList& arguments);
void setBatchFamilyLines(BatchFamilyLines lines);

// The current batch file, open for appending (text-file slot 1). Created with its three header
// lines when missing. Each add writes one whole block or, when the write fails (a full disk),
// cuts the file back to where it was: nothing of the block stays. add refuses, writing
// nothing, a block whose arguments cannot be written. Closing happens when the writer goes.
class BatchFileWriter {
public:
    BatchFileWriter() = default;
    // Opens path; srcDir and tgtDir are the folders of the moment, for the header and the
    // relative paths.
    bool open(const QString& path, const QString& srcDir, const QString& tgtDir);
    bool isOpen() const { return m_file && m_file->isOpen(); }
    // Where the next block goes; -1 while closed.
    qint64 size() const { return isOpen() ? m_file->size() : -1; }
    // Arguments as batchArguments takes them; photo, when known, goes on the line before the block.
    bool add(BatchCode code, const QStringList& arguments, const std::optional<PhotoIdentity>& photo = {});
    // Several blocks in one write: none when one of them cannot be written, and a write that
    // fails is cut back, so that the file still ends after a whole block. photos[i], where given,
    // is the identity of block i's photo.
    bool addAll(const std::vector<std::pair<BatchCode, QStringList>>& blocks,
        const std::vector<std::optional<PhotoIdentity>>& photos = {});
    void close();

private:
    std::unique_ptr<QFile> m_file;
    QString m_srcDir, m_tgtDir;
};

// Sets gstrBatchfile to this PC's current file in the data folder. With close, an existing
// current file is first renamed to its closed name of the present time, or of the first second
// after it whose name this PC has not used yet (no file here nor export record holds it); the rename
// never replaces a file, and when it fails the current file silently keeps its name.
void SetBatchfileName(bool close);
// The same in a given data folder; returns the current file's full path.
QString setBatchfileNameIn(const QString& dataDir, const QString& pcName, bool close, const QDateTime& now);

// Opens gstrBatchfile with the SrcDir and TgtDir settings of the moment. Call only while it
// names a file.
BatchFileWriter OpenBatchfile();
// One block into the current file when batch files are on; false when none was written.
bool WriteBatchBlock(BatchCode code, const QStringList& arguments, const std::optional<PhotoIdentity>& photo = {});

// Moves processed copies and export records in "Batchfiles Done" to the Trash once their last
// write lies more than 31 days before today's midnight. Reports nothing.
void CleanupOldBatchfiles();
void cleanupOldBatchfilesIn(const QString& dataDir, const QDateTime& now);

// Renames without ever replacing an existing file.
bool renameNoReplace(const QString& from, const QString& to);

} // namespace qv
