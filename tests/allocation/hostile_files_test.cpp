/*
 * Puts pipes, folders, huge sparse files and false claims where the program expects its settings,
 * undo file, database or thumbnail entries, and checks that it neither hangs on them nor uses
 * them. The two large tables share one course: clear the folder, plant the file, make the
 * program's own calls under an address-space limit, then look at the returned failure text and at
 * what is on disk. Message boxes and trashed files are recorded in seams, which has to be emptied
 * between cases that count them. Later tests clear leftovers, run the main window and start the
 * built program itself.
 */
#include "address_limit.h"
#include "allocation/undos.h"
#include "main_window_fixture.h"
#include "platform/regular_file.h"
#include "platform/thumbnail_entry.h"
#include "platform/thumbnail_store.h"
#include "storage/leftovers.h"

#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QtEndian>
#include <csignal>
#include <functional>
#include <limits>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <zlib.h>

namespace qv::test {
namespace {

// What may stand in place of one of the program's own files in its data folder.
void makePipe(const QString& path)
{
    ::mkfifo(QFile::encodeName(path).constData(), 0600);
}

// A file of that length that takes no room: head, then a hole.
void makeSparse(const QString& path, const QByteArray& head, qint64 size)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) {
        f.write(head);
        // The hole reads as zero bytes, so after the head no line end ever comes.
        f.resize(size);
    }
}

// The inner folder keeps it from being empty, so a plain rmdir could not clear it away.
void makeFolder(const QString& path)
{
    QDir().mkpath(path + QStringLiteral("/inside"));
}

void makeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(content);
}

void makeEmpty(const QString& path)
{
    makeFile(path, {});
}

// The LL makes the products 64-bit; 8 * kGB does not fit in 32 bits.
constexpr qint64 kGB = 1024LL * 1024 * 1024;
constexpr qint64 kMB = 1024LL * 1024;
constexpr qint64 kProfileCap = kMB; // what the settings reader takes

// Another program holding the database in an exclusive transaction, for as long as it lives.
class LockHolder {
public:
    // Two pipes tie the processes together: over ready the child reports one byte, while m_release
    // is never written to, only closed. The lock sits in a second process so that the test meets
    // it as another program's, and it ends with that process.
    explicit LockHolder(const QString& path)
    {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(m_release) != 0)
            return;
        m_child = ::fork();
        // The child closes its own copy of the write end; while that stayed open, its read below
        // would never see the end of the pipe.
        if (m_child == 0) {
            ::close(m_release[1]);
            // Opened after the fork, since a SQLite connection must not be carried into a child
            // process.
            sqlite3* db = nullptr;
            char c = 'x';
            if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK
                || sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK)
                c = 'f';
            [[maybe_unused]] auto n = ::write(ready[1], &c, 1);
            // Blocks until the destructor closes the other end. _exit then leaves without running
            // the exit handlers copied from the parent.
            n = ::read(m_release[0], &c, 1);
            ::_exit(0);
        }
        char c = 0;
        // Waits for the child's report, so the lock is in place, or known to have failed, when the
        // constructor returns.
        m_holding = ::read(ready[0], &c, 1) == 1 && c == 'x';
        ::close(ready[0]);
        ::close(ready[1]);
    }
    // The write end is closed before the wait; the other way round, child and parent would wait
    // for each other. m_child is above 0 only if the fork succeeded.
    ~LockHolder()
    {
        ::close(m_release[1]);
        ::close(m_release[0]);
        if (m_child > 0)
            ::waitpid(m_child, nullptr, 0);
    }
    bool holding() const { return m_holding; }

private:
    pid_t m_child = -1;
    int m_release[2] = { -1, -1 };
    bool m_holding = false;
};

enum class Which { UndoFile, SettingsFile, Database };
enum class Fate {
    Trashed, // moved to the Trash; the program carries on as without it
    Kept, // left where it was, as it was
    Remade, // an empty database from the schema
    Written, // read as empty, then written by the program
};

// A size of -1 means that nothing stands at the path, which tells a missing file from an empty
// one.
struct Kind {
    qint64 size;
    bool regular;
};

// lstat neither opens the file nor follows a link, so looking at a named pipe does not block.
Kind kindAt(const QString& path)
{
    struct stat st { };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return { -1, false };
    return { qint64(st.st_size), S_ISREG(st.st_mode) };
}

class HostileFilesTest : public StorageTest {
protected:
    QString pathOf(Which which) const
    {
        switch (which) {
        case Which::UndoFile:
            return GetAppDataDir() + QStringLiteral("/_Undos_pcA.log");
        case Which::SettingsFile:
            return GetSettingsFilePath();
        case Which::Database:
            return dbPath();
        }
        return {};
    }
};

// The program's files in its data folder, made hostile: each is refused without hanging, without
// reading more than its cap and without being written over unread, with one message. Every case
// runs under an address-space limit, where reading any of them whole would fail.
TEST_F(HostileFilesTest, EachOwnFileThatCannotBeReadGetsOneMessageAndIsNeverWrittenOverUnread)
{
    // A well-formed beginning, so the case that uses it is refused for its size and not for its
    // first lines.
    const QByteArray undoHead = "v1\r\n 1 \r\n 1 \r\n 1 \r\na.jpg\r\n/s/a.jpg\r\n/t/a.jpg\r\n 1 \r\n";
    // The message is a part of the text expected in the box, and trashFails makes the recycle bin
    // refuse the move.
    struct Case {
        const char* name;
        Which file;
        std::function<void(const QString&)> make;
        bool trashFails;
        const char* message; // nullptr: none
        Fate fate;
    } cases[] = {
        { "undo file: named pipe", Which::UndoFile, makePipe, false, "(it is not a regular file). It was moved",
            Fate::Trashed },
        { "undo file: 8 GB sparse", Which::UndoFile, [](const QString& p) { makeSparse(p, "v1\r\n", 8 * kGB); }, false,
            "(it is larger than 16 MB)", Fate::Trashed },
        { "undo file: 1.5 GB without line ends", Which::UndoFile,
            [](const QString& p) { makeSparse(p, "v1", 3 * kGB / 2); }, false, "(it is larger than 16 MB)",
            Fate::Trashed },
        { "undo file: 600 MB, well-formed head", Which::UndoFile,
            [&](const QString& p) { makeSparse(p, undoHead, 600 * kMB); }, false, "(it is larger than 16 MB)",
            Fate::Trashed },
        { "undo file: folder", Which::UndoFile, makeFolder, false, "(it is not a regular file)", Fate::Trashed },
        { "undo file: huge and the Trash refuses", Which::UndoFile,
            [](const QString& p) { makeSparse(p, "v1\r\n", 8 * kGB); }, true, "could not be moved to the Trash",
            Fate::Kept },
        { "settings file: named pipe", Which::SettingsFile, makePipe, false,
            "(it is not a regular file). It was moved to the Trash", Fate::Trashed },
        { "settings file: 300 MB line", Which::SettingsFile,
            [](const QString& p) { makeSparse(p, "[Settings]\r\nSrcDir=", 300 * kMB); }, false,
            "(it is larger than 1 MB)", Fate::Trashed },
        { "settings file: folder", Which::SettingsFile, makeFolder, false, "(it is not a regular file)",
            Fate::Trashed },
        { "settings file: folder and the Trash refuses", Which::SettingsFile, makeFolder, true,
            "none can be saved until it is removed", Fate::Kept },
        { "settings file: empty", Which::SettingsFile, makeEmpty, false, nullptr, Fate::Written },
        { "settings file: a write would pass its cap", Which::SettingsFile,
            [](const QString& p) {
                // The head is 18 bytes, so 1,048,548 n's and the line end bring the file to 8
                // bytes below the cap of 1,048,576. It can still be read, but "PCname=pcA" with
                // its line end takes 12 bytes and "TgtDir=/t" takes 11, so neither save fits.
                QByteArray text = "[Settings]\r\nNotes=";
                text += QByteArray(kProfileCap - 8 - text.size() - 2, 'n') + "\r\n";
                makeFile(p, text);
            },
            false, "(the file would be larger than 1 MB); it was left as it was", Fate::Kept },
        { "undo file: empty", Which::UndoFile, makeEmpty, false, nullptr, Fate::Trashed },
        { "database: empty", Which::Database, makeEmpty, false, nullptr, Fate::Remade },
        { "database: named pipe", Which::Database, makePipe, false, "the database is not a regular file", Fate::Kept },
        { "database: folder", Which::Database, makeFolder, false, "the database is not a regular file", Fate::Kept },
        { "database: 8 GB sparse", Which::Database, [](const QString& p) { makeSparse(p, "SQLite format 3", 8 * kGB); },
            false, "repair failed\nError: file is not a database", Fate::Kept },
        { "database: held by another program", Which::Database, [](const QString& p) { makeSchemaDatabase(p); }, false,
            "in use by another program", Fate::Kept },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts as a new run in an empty folder. Boxes left from the case before would
        // break the count of one.
        QDir(GetAppDataDir()).removeRecursively();
        QDir().mkpath(GetAppDataDir());
        resetStorageGlobals();
        seams.presenter.requests.clear();
        seams.recycleBin.trashed.clear();
        seams.recycleBin.fail = c.trashFails;
        // The Trash of the test's data home, as the desktop's.
        const QString trash = tree.path(QStringLiteral("pcA/share/Trash/files"));
        QDir(trash).removeRecursively();
        seams.recycleBin.binFolder = trash;
        if (c.file != Which::SettingsFile)
            writeSettings(QStringLiteral("[Settings]\r\nPCname=pcA\r\n"));
        const QString path = pathOf(c.file);
        c.make(path);
        // Taken before the run, because the checks at the end compare size and type with it.
        const Kind before = kindAt(path);
        std::optional<LockHolder> lock;
        // The case that needs a lock is known by its expected message. The lock comes after the
        // file is made, since making the database has to write to it.
        if (c.message && QByteArray(c.message).contains("in use")) {
            lock.emplace(path);
            ASSERT_TRUE(lock->holding());
        }

        // Failures come back as text, empty when all went well. The program's calls and the count
        // of boxes happen inside the limited run; the state on disk is checked after it. 512 MB is
        // less than the 600 MB, 1.5 GB and 8 GB files would take if read whole.
        const std::string failed = runWithAddressLimit(512 * kMB, [&]() -> std::string {
            switch (c.file) {
            case Which::UndoFile: {
                clsUndos undos(nullptr, path);
                undos.LoadFromFile();
                // No undo was recorded, so this save must leave alone a file that the Trash
                // refused to take.
                undos.SaveToFile(); // as at the exit
                break;
            }
            case Which::SettingsFile:
                // Start-up reads many settings and the Options window writes its defaults.
                for (const char* key : { "SrcDir", "TgtDir", "PCname", "Thumbnails" })
                    if (!GetIniSetting(QLatin1String(key)).isEmpty())
                        return std::string("a setting was read from it: ") + key;
                // With the four reads above, six calls meet the same file, and yet at most one box
                // may come of them.
                SaveIniSetting(QStringLiteral("PCname"), Variant(QStringLiteral("pcA")));
                SaveIniSetting(QStringLiteral("TgtDir"), Variant(QStringLiteral("/t")));
                break;
            case Which::Database:
                try {
                    OpenDatabase();
                    // An empty file turned into a database passes only if the schema's parameter
                    // row came with it.
                    if (GetDbParam(QStringLiteral("DBversion")).toDouble() != 1.0)
                        return "the parameter row is not the schema's";
                    CloseDatabase();
                } catch (const ProgramEnded&) {
                    // ProgramEnded takes the place of the exit. It is accepted where the database
                    // is to stay as it was, and is a failure where one should have been remade.
                    if (c.fate != Fate::Kept)
                        return "the program ended";
                }
                break;
            }
            const auto& boxes = seams.presenter.requests;
            if (!c.message)
                return boxes.empty() ? std::string() : "a message: " + boxes[0].text.toStdString();
            if (boxes.size() != 1)
                return "messages shown: " + std::to_string(boxes.size());
            if (!boxes[0].text.contains(QLatin1String(c.message)))
                return "the message: " + boxes[0].text.toStdString();
            return {};
        });
        EXPECT_EQ(failed, "");
        // Ends the other process before the file is looked at and, in the next case, removed.
        lock.reset();

        const Kind after = kindAt(path);
        // QDir::System is what makes a named pipe show up in the list.
        const QStringList inTrash = QDir(trash).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        switch (c.fate) {
        case Fate::Trashed: {
            // The file is gone or new, and the Trash holds it as it was.
            EXPECT_TRUE(after.size == -1 || (after.regular && after.size < 1024)) << after.size;
            ASSERT_EQ(inTrash.size(), 1) << qPrintable(inTrash.join(' '));
            // Only the end is compared, so the name in the Trash may have something put before it.
            EXPECT_TRUE(inTrash[0].endsWith(QFileInfo(path).fileName())) << qPrintable(inTrash[0]);
            const Kind trashed = kindAt(trash + QLatin1Char('/') + inTrash[0]);
            EXPECT_EQ(trashed.size, before.size);
            EXPECT_EQ(trashed.regular, before.regular);
            break;
        }
        case Fate::Kept:
            EXPECT_EQ(after.size, before.size);
            EXPECT_EQ(after.regular, before.regular);
            EXPECT_TRUE(inTrash.isEmpty());
            break;
        case Fate::Remade:
        case Fate::Written:
            // These files began at 0 bytes, so a greater size shows that they were written.
            EXPECT_TRUE(after.regular);
            EXPECT_GT(after.size, 0);
            EXPECT_TRUE(inTrash.isEmpty());
            break;
        }
    }
    // Nothing the repair of a database leaves: it was never attempted.
    for (const QString& name : QDir(GetAppDataDir()).entryList(QDir::Files | QDir::Hidden))
        EXPECT_FALSE(name.contains(QLatin1String(".~"))) << qPrintable(name);
}

// A decoder that paints every picture one colour and counts its calls.
class OneColourDecoder final : public ThumbnailSource {
public:
    ThumbnailResult extract(const QString&, QSize box, bool) override
    {
        ++calls;
        QImage image(fitThumbnailSize(QSize(400, 300), box, true), QImage::Format_RGB32);
        image.fill(kColour);
        return { ThumbnailResult::Status::Ok, image };
    }
    // Differs from the blue of the planted picture, so one pixel tells whether the photo was
    // decoded or the entry was used.
    static constexpr QRgb kColour = 0xffc81e1e;
    int calls = 0;
};

// Builds a PNG chunk: length, type, data and checksum, the numbers big-endian. claimedLength puts
// a false length before the real data; -1 means the true one. The checksum covers type and data
// but not the length, so it starts at byte 4 and does not change with a false claim.
QByteArray pngChunk(const QByteArray& type, const QByteArray& data, qint64 claimedLength = -1)
{
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(quint32(claimedLength < 0 ? data.size() : claimedLength), out.data());
    out += type + data;
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(
        quint32(crc32(0, reinterpret_cast<const Bytef*>(out.constData() + 4), uInt(out.size() - 4))), crc.data());
    return out + crc;
}

// The desktop's thumbnail cache, shared with every program of the user, with entries that are not
// what they claim: each is taken for a missing one (the photo is decoded) and replaced by a sound
// entry, without reading more than an entry's cap. Every case runs under an address-space limit.
TEST(HostileThumbnailEntries, EachIsMissingAndReplacedNeverTrustedOrFatal)
{
    TempTree tree;
    const QString photo = tree.write(QStringLiteral("photos/IMG_0001.jpg"), "not decoded here");
    const ThumbnailStamp stamp = thumbnailStampOf(photo);
    const QByteArray uri = ThumbnailStore::fileUri(photo);
    QImage picture(128, 96, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    // A good entry for this very photo, with its URI, time and size. The cases below are built
    // from its parts, so that a refusal comes from the planted fault and not from a stamp that
    // does not match.
    const QByteArray sound = encodeThumbnailEntry(picture, uri, stamp.mtime, stamp.size, "other");
    // 8 bytes of signature, then the header chunk: 4 for the length, 4 for the type, 13 of data
    // and 4 of checksum.
    const qsizetype afterHeader = 8 + 25;
    const QByteArray signatureAndHeader = sound.first(afterHeader);
    // Makes a header of any width and height with a right checksum: 8 bits a sample, colour type 2
    // for RGB, the rest 0. The size is then refused for itself and not for a damaged chunk.
    const auto header = [](quint32 width, quint32 height) {
        QByteArray d(13, '\0');
        qToBigEndian<quint32>(width, d.data());
        qToBigEndian<quint32>(height, d.data() + 4);
        d[8] = 8;
        d[9] = 2;
        return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", d);
    };
    // indexOf finds the type of the first pixel chunk; its length stands 4 bytes earlier, so the
    // cut is made there. What lies between header and cut goes to keys, and the rest, up to the
    // end of the file, to pixels.
    const QByteArray keys = sound.sliced(afterHeader, sound.indexOf("IDAT") - 4 - afterHeader);
    const QByteArray pixels = sound.sliced(sound.indexOf("IDAT") - 4);
    const auto bytes = [](const QByteArray& content) {
        // The content is captured by value, because the functions are called after the temporary
        // arrays in the table are gone.
        return [content](const QString& p) {
            QFile f(p);
            if (f.open(QIODevice::WriteOnly))
                f.write(content);
        };
    };
    // In the compressed case the two zero bytes end the keyword and name the compression method.
    // qCompress puts its own 4-byte length before the zlib data, which sliced(4) removes, so a
    // small and valid stream remains that grows to 20 MB when unpacked.
    const struct {
        const char* name;
        bool failureEntry; // in fail/ rather than normal/
        std::function<void(const QString&)> make;
    } cases[] = {
        { "a text chunk claiming 1.76 GB", false,
            bytes(signatureAndHeader + pngChunk("tEXt", "Thumb::URI", 0x69000000) + QByteArray(400, 'x')) },
        { "a compressed text of 20 MB", false,
            bytes(signatureAndHeader
                + pngChunk("zTXt", "Thumb::URI" + QByteArray(2, '\0') + qCompress(QByteArray(20 * kMB, 'a')).sliced(4))
                + keys + pixels) },
        { "an image chunk past the end", false, bytes(signatureAndHeader + keys + pngChunk("IDAT", "x", 0x7ffffff0)) },
        { "100000 x 100000 pixels", false, bytes(header(100000, 100000) + keys + pixels) },
        { "2 billion pixels wide", false, bytes(header(0x7fffffff, 1) + keys + pixels) },
        { "cut short", false, bytes(sound.first(sound.size() - 30)) },
        { "no image after the keys", false, bytes(signatureAndHeader + keys + pngChunk("IEND", {})) },
        { "a named pipe", false, makePipe },
        { "a folder", false, [](const QString& p) { QDir().mkpath(p); } },
        { "8 GB sparse", false, [&](const QString& p) { makeSparse(p, sound, 8 * kGB); } },
        { "failure entry: a text chunk claiming 1.76 GB", true,
            bytes(signatureAndHeader + pngChunk("tEXt", "Thumb::URI", 0x69000000) + QByteArray(400, 'x')) },
        { "failure entry: a named pipe", true, makePipe },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString cache = tree.path(QStringLiteral("cache"));
        // Removes the sound entry the case before ended with, which would otherwise stand beside a
        // planted failure entry.
        QDir(cache).removeRecursively();
        const std::string failed = runWithAddressLimit(512 * kMB, [&]() -> std::string {
            ThumbnailStore store(cache + QStringLiteral("/thumbnails"));
            const QString entry
                = store.entryPath(c.failureEntry ? store.failFolder() : QStringLiteral("normal"), photo);
            // The folder for the planted entry has to exist before the entry can be made in it.
            QDir().mkpath(QFileInfo(entry).path());
            c.make(entry);
            OneColourDecoder decoder;
            StoredThumbnailSource source(decoder, store);
            const ThumbnailResult r = source.extract(photo, QSize(96, 96), true);
            // The entry is looked at only after the store has finished its writes.
            store.flush();
            if (r.status != ThumbnailResult::Status::Ok || r.image.pixel(5, 5) != OneColourDecoder::kColour)
                return "the entry was used";
            // Zero would mean that the planted entry was believed, be it a picture or a recorded
            // failure.
            if (decoder.calls != 1)
                return "decoded " + std::to_string(decoder.calls) + " times";
            // The result belongs in normal/ even where the planted entry was in fail/.
            const QString written = store.entryPath(QStringLiteral("normal"), photo);
            // The type is checked before the content is read, because reading a pipe left in place
            // would block.
            if (!isRegularFile(written) || QFileInfo(written).size() > kMaxThumbnailEntryBytes)
                return "not replaced";
            const auto replaced = parseThumbnailEntry(TempTree::read(written), 128);
            if (!replaced || replaced->uri != uri || replaced->image.pixel(5, 5) != OneColourDecoder::kColour)
                return "replaced by an unsound entry";
            return {};
        });
        EXPECT_EQ(failed, "");
    }
}

// An undo file the program never read (start-up stopped before the photos were loaded) is not
// replaced by an empty one at the exit; one that could not be read is not written over by a save.
TEST_F(HostileFilesTest, AnUndoFileIsNeverReplacedBeforeItWasRead)
{
    const QString path = pathOf(Which::UndoFile);
    const QByteArray text = "v1\r\n 1 \r\n 1 \r\n 1 \r\na.jpg\r\n/s/a.jpg\r\n/t/a.jpg\r\n 1 \r\n";
    tree.write(relative(path), text);
    clsUndos unread(nullptr, path);
    // True here says that nothing failed, not that anything was written.
    EXPECT_TRUE(unread.SaveToFile());
    EXPECT_EQ(TempTree::read(path), text);

    // 20 MB is above the cap of 16 MB and the Trash refuses, so the file stays in the way.
    makeSparse(path, "v1\r\n", 20 * kMB);
    seams.recycleBin.fail = true;
    clsUndos kept(nullptr, path);
    kept.LoadFromFile();
    // Records one undo level, so that the save has something to write.
    kept.CreateUndoInit();
    kept.CreateUndoFill(1, QStringLiteral("b.jpg"), 1, QStringLiteral("/s/b.jpg"), QStringLiteral("/t/b.jpg"), 2, {});
    kept.CreateUndoFin();
    EXPECT_FALSE(kept.SaveToFile());
    kept.LoadFromFile(); // a reload says nothing new
    EXPECT_EQ(QFileInfo(path).size(), 20 * kMB);
    // One box comes from the first load and one from the save.
    ASSERT_EQ(seams.presenter.requests.size(), 2u);
    EXPECT_TRUE(seams.presenter.requests[0].text.contains("could not be read (it is larger than 16 MB)"));
    EXPECT_TRUE(seams.presenter.requests[1].text.contains("is not written over"));
    // Neither the refused save nor the second load drops the recorded level from memory.
    EXPECT_EQ(kept.UndoLevelMax(), 1);
}

// Every temporary name the program writes a file under, once it is older than a minute, goes;
// names that only look alike stay.
TEST_F(HostileFilesTest, LeftoversOfEveryTemporaryNameAreCleared)
{
    const QString data = GetAppDataDir();
    const QString src = tree.mkdir(QStringLiteral("photos"));
    // SrcDir is set so that the clearing also reaches the leftover among the photos.
    writeSettings(QStringLiteral("[Settings]\r\nPCname=pcA\r\nSrcDir=%1\r\n").arg(src));
    // A fixed name is followed by six letters or digits, after a dot or, for a database, after
    // ".new-"; the database's may have a journal too.
    const QStringList leftovers = {
        data + "/.QuorvantelmiskData.mdb.new-Ab12Cd-journal",
        data + "/.QuorvantelmiskData.mdb.new-Ab12Cd",
        data + "/Quorvantelmisk.ini.x9Y8z7",
        data + "/_Undos_pcA.log.Qw3rTy",
        data + "/_Batchfile_999999999999_pcA.log.a1b2c3",
        data + "/_Flag_SrcDirChg.log.ZZ00zz",
        data + "/_FamilyRename.log.Rn4mE1",
        data + "/Copy folders.txt.k2L3m4",
        src + "/_FamilyIDs.csv.p0O9i8",
    };
    // Near misses: five characters instead of six, a missing underscore, a name that is not one of
    // the program's, or the real file itself.
    const QStringList kept = {
        data + "/QuorvantelmiskData.mdb-journal",
        data + "/_Undos_pcA.log",
        data + "/_FamilyRename.log",
        data + "/FamilyRename.log.Rn4mE1",
        data + "/Quorvantelmisk.ini.x9Y8z",
        data + "/notes.txt.x9Y8z7",
        src + "/IMG_0001.jpg.a1b2c3",
    };
    for (const QString& f : leftovers + kept)
        tree.write(relative(f), "L");
    EXPECT_EQ(RemoveLeftoverFiles(), 0); // all changed just now: perhaps another run's work
    // With the largest value given, files made a moment ago count as old, and the test need not
    // wait a minute.
    EXPECT_EQ(RemoveLeftoverFiles(std::numeric_limits<int64_t>::max()), int(leftovers.size()));
    for (const QString& f : leftovers)
        EXPECT_FALSE(QFileInfo::exists(f)) << qPrintable(f);
    for (const QString& f : kept + QStringList { GetSettingsFilePath() })
        EXPECT_TRUE(QFileInfo::exists(f)) << qPrintable(f);
}

// A folder in place of the settings file: one message at start-up, none at the close.
TEST_F(MainWindowTest, AFolderInPlaceOfTheSettingsFileGivesOneMessage)
{
    makeFolder(GetSettingsFilePath());
    window = std::make_unique<frmMain>();
    window->Form_Load();
    delete frmSettings::loaded(); // the Options window over the missing settings
    EXPECT_TRUE(shutDown([&] { window->close(); }));
    ASSERT_FALSE(seams.presenter.requests.empty());
    EXPECT_TRUE(seams.presenter.requests[0].text.contains("The settings file"));
    // Other boxes may follow, but none of them may be about a failed save.
    for (size_t i = 1; i < seams.presenter.requests.size(); ++i)
        EXPECT_FALSE(seams.presenter.requests[i].text.contains("could not be saved"))
            << qPrintable(seams.presenter.requests[i].text);
}

// A settings file near its cap takes a short default between longer ones it refuses: still one
// box a start, naming every setting it could not take, and none at the close.
TEST_F(MainWindowTest, ASettingsFileNearItsCapGivesOneBoxAStart)
{
    // This first write measures the file with Notes empty; Notes is then filled until 17 bytes are
    // left. SrcDirInclSubs=1 with its line end takes 18 and is refused, while AssnSubToTgt=0 takes
    // 16 and fits, which leaves 1 byte for the settings after it.
    settingsWith(QStringLiteral("Notes=\r\n"));
    const qint64 room = 17; // AssnSubToTgt=0 fits, SrcDirInclSubs=1 before it does not
    settingsWith(QStringLiteral("Notes=") + QString(kProfileCap - QFileInfo(GetSettingsFilePath()).size() - room, 'n')
        + QStringLiteral("\r\n"));
    // On the second start AssnSubToTgt is already in the file and the refused settings are missing
    // as before, so the same box is due once more.
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        resetStorageGlobals(); // a new run
        seams.presenter.requests.clear();
        window = std::make_unique<frmMain>();
        window->Form_Load();
        EXPECT_TRUE(shutDown([&] { window->close(); }));
        // Windows and database are closed before the next round resets the globals.
        closeOtherWindows();
        CloseDatabase();
        QStringList boxes;
        for (const MsgBoxRequest& r : seams.presenter.requests)
            if (r.text.contains("could not be saved"))
                boxes << r.text;
        ASSERT_EQ(boxes.size(), 1) << qPrintable(boxes.join('\n'));
        // SrcDirInclSubs is named first because it is the first setting that does not fit.
        EXPECT_TRUE(boxes[0].startsWith("The settings SrcDirInclSubs, ")) << qPrintable(boxes[0]);
        for (const char* key : { "ReloadUndoThumbs", "ShowParent", "CdMaxDate" })
            EXPECT_TRUE(boxes[0].contains(QLatin1String(key))) << key;
        EXPECT_FALSE(boxes[0].contains("AssnSubToTgt,")) << "it was saved";
        EXPECT_TRUE(boxes[0].endsWith("(the file would be larger than 1 MB); it was left as it was."));
        EXPECT_LE(QFileInfo(GetSettingsFilePath()).size(), kProfileCap);
    }
}

// Only a data folder with neither settings nor database is a first start: a database missing
// beside settings is lost, and stays the fatal error rather than being replaced by an empty one.
TEST_F(HostileFilesTest, OnlyAFolderWithoutSettingsAndDatabaseGetsANewDatabase)
{
    const struct {
        const char* name;
        const char* present; // file made before the start, nullptr: none
        bool made;
    } cases[] = {
        { "nothing there", nullptr, true },
        { "settings without database", "Quorvantelmisk.ini", false },
        { "administrator file without database", "QuorvantelmiskP.ini", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(GetAppDataDir()).removeRecursively();
        QDir().mkpath(GetAppDataDir());
        if (c.present)
            tree.write(relative(GetAppDataDir() + '/' + QLatin1String(c.present)), "[Settings]\r\n");
        EXPECT_EQ(CreateDatabaseOnFirstStart(), c.made);
        EXPECT_EQ(QFileInfo::exists(dbPath()), c.made);
        // The second call finds either the database just made or the settings file, and both rule
        // out a first start.
        EXPECT_FALSE(CreateDatabaseOnFirstStart()); // never twice
    }
    // The settings file stands without a database, so CreateDatabaseOnFirstStart makes nothing and
    // OpenDatabase ends the program, which shows here as an exception.
    EXPECT_THROW(
        {
            QFile::remove(dbPath());
            tree.write(relative(GetSettingsFilePath()), "[Settings]\r\n");
            CreateDatabaseOnFirstStart();
            OpenDatabase();
        },
        ProgramEnded);
    EXPECT_TRUE(seams.presenter.requests.back().text.startsWith("Fatal Error: database file not found"));
}

// The built program started without an installer: on a data folder that does not exist yet, or
// holds nothing, or an empty database beside its settings (an interrupted first run), it makes
// the empty families database from the schema it carries and starts.
TEST(FirstStartProgram, MakesTheFamiliesDatabaseWhereThereIsNone)
{
    const struct {
        const char* name;
        bool folder;
        bool emptyDatabase;
    } cases[] = {
        { "no data folder", false, false },
        { "empty data folder", true, false },
        { "empty database beside settings", true, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a home of its own, so no database from the case before is found.
        TempTree home;
        const QString data = home.path(QStringLiteral("share/Quorvantelmisk"));
        const QString db = data + QStringLiteral("/QuorvantelmiskData.mdb");
        if (c.folder)
            QDir().mkpath(data);
        if (c.emptyDatabase) {
            makeEmpty(db);
            home.write(QStringLiteral("share/Quorvantelmisk/Quorvantelmisk.ini"), "[Settings]\r\nPCname=pcA\r\n");
        }
        QProcess program;
        // The variables turn the program away from the user's own data, and offscreen lets it run
        // without a display. XDG_DATA_HOME is the share folder, which is why data lies under it.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path(QStringLiteral("share")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.mkdir(QStringLiteral("run")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QStringLiteral(QV_PROGRAM_PATH), {});
        ASSERT_TRUE(program.waitForStarted());
        const QString trace = data + QStringLiteral("/QuorvantelmiskDebug.txt");
        // Waits for the trace line of the opened database, but also stops when the program ends,
        // so an early exit does not use up the 30 seconds. The check of the state below tells the
        // two apart.
        const bool opened = QTest::qWaitFor(
            [&] { return TempTree::read(trace).contains("OpenDatabase: \t") || program.state() != QProcess::Running; },
            30000);
        ASSERT_TRUE(opened);
        ASSERT_EQ(program.state(), QProcess::Running);
        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        ASSERT_TRUE(program.waitForFinished(30000));
        // The program must take SIGTERM as a request to close and end by itself with 0.
        EXPECT_EQ(program.exitCode(), 0);

        sqlite3* handle = nullptr;
        // Opened read-only, a missing file is an error here and is not created by the check
        // itself.
        ASSERT_EQ(sqlite3_open_v2(db.toUtf8().constData(), &handle, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(handle,
                      "SELECT (SELECT COUNT(*) FROM _tblParams), (SELECT DBversion FROM _tblParams), "
                      "(SELECT COUNT(*) FROM tblFamilies)",
                      -1, &st, nullptr),
            SQLITE_OK);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        // One parameter row of version 1 and no family: the schema's content and nothing more.
        EXPECT_EQ(sqlite3_column_int(st, 0), 1);
        EXPECT_EQ(sqlite3_column_int(st, 1), 1);
        EXPECT_EQ(sqlite3_column_int(st, 2), 0);
        // Finalized first, because sqlite3_close refuses while a statement is open.
        sqlite3_finalize(st);
        sqlite3_close(handle);
        // QDir::Hidden is needed to see names that start with a dot; one found here would be a
        // temporary database left behind.
        EXPECT_TRUE(QDir(data).entryList({ QStringLiteral(".*.new-*") }, QDir::Files | QDir::Hidden).isEmpty());
    }
}

} // namespace
} // namespace qv::test
