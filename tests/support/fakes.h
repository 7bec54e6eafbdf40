#pragma once

#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/http.h"
#include "platform/key_state.h"
#include "platform/message_presenter.h"
#include "platform/recycle_bin.h"
#include "platform/seam.h"
#include "platform/shell.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qv::test {

// Answers boxes from a script (the request's default once the script runs out) and records each request.
class FakePresenter : public MessagePresenter {
public:
    // Recorded before the answer is chosen, so boxes answered by the fallback count too. With
    // answers { Yes, No } a third box gets its own default, or Ok if it has none. A scripted
    // answer is not checked against what the box offers.
    MsgAnswer present(const MsgBoxRequest& request) override
    {
        requests.push_back(request);
        if (answers.empty())
            return request.defaultAnswer == MsgAnswer::None ? MsgAnswer::Ok : request.defaultAnswer;
        const MsgAnswer a = answers.front();
        answers.pop_front();
        return a;
    }
    QStringList texts() const
    {
        QStringList out;
        for (const auto& r : requests)
            out << r.text;
        return out;
    }
    std::deque<MsgAnswer> answers;
    std::vector<MsgBoxRequest> requests;
};

// start holds the starting folder for "folder" and "open", the suggested name for "save" and the
// default text for "input".
struct DialogCall {
    QString kind; // "folder", "open", "save", "input"
    QString title;
    QString start;
};

// Returns scripted paths and texts; an empty script answers as a cancelled dialog.
class FakeDialogs : public Dialogs {
public:
    QString pickFolder(const QString& title, const QString& start) override { return next("folder", title, start); }
    QString openFile(const QString& title, const QString& folder, const QString&) override
    {
        return next("open", title, folder);
    }
    QString saveFile(const QString& title, const QString& suggested, const QString&) override
    {
        return next("save", title, suggested);
    }
    // An entry of nullopt scripts a cancel between other answers, which differs from an empty text
    // that was confirmed.
    std::optional<QString> inputBox(const QString&, const QString& title, const QString& def) override
    {
        calls.push_back({"input", title, def});
        if (inputs.empty())
            return std::nullopt;
        std::optional<QString> v;
        v.swap(inputs.front());
        inputs.pop_front();
        return v;
    }
    // One queue for the folder, open and save dialogs together, so entries must stand in the order
    // the dialogs will appear.
    std::deque<QString> paths;
    std::deque<std::optional<QString>> inputs;
    std::vector<DialogCall> calls;

private:
    QString next(const char* kind, const QString& title, const QString& start)
    {
        calls.push_back({kind, title, start});
        if (paths.empty())
            return {};
        QString p = paths.front();
        paths.pop_front();
        return p;
    }
};

// A clock that only moves when told to (or when a waiting routine pumps it). Its timers fire,
// in order of their due times, while it advances.
class FakeClock : public Clock {
public:
    QDateTime now() override { return current; }
    qint64 monotonicMs() override { return elapsedMs; }
    // Returns at once, having moved the time and fired the timers due. pumped counts only this
    // time, so a test can tell it from time it advanced itself.
    void pump(int milliseconds) override
    {
        advance(milliseconds);
        pumped += milliseconds;
    }
    // The caller must keep the returned handle, as destroying it stops the timer.
    std::unique_ptr<ClockTimer> startTimer(int intervalMs, std::function<void()> onTick) override
    {
        auto state = std::make_shared<TimerState>();
        // At least 1, since an interval of 0 would never move the due time on and advance would
        // loop forever.
        state->interval = std::max(1, intervalMs);
        state->due = elapsedMs + state->interval;
        state->tick = std::move(onTick);
        m_timers.push_back(state);
        return std::make_unique<Handle>(state);
    }
    // Steps from one due time to the next, so a callback reads the time at which it was due. From
    // 0 with a timer of 100, advance(250) ticks at 100 and 200, stops at 250 and leaves the next
    // tick due at 300.
    void advance(qint64 ms)
    {
        const qint64 target = elapsedMs + ms;
        for (;;) {
            // Searched afresh after each tick, because a callback may start or stop timers; one
            // started there and due by the target still fires in this call. At equal due times the
            // timer started first goes first.
            std::shared_ptr<TimerState> next;
            for (const auto& t : m_timers)
                if (t->active && t->due <= target && (!next || t->due < next->due))
                    next = t;
            if (!next)
                break;
            setElapsed(next->due);
            // Moved on before the callback runs, so a callback that itself pumps the clock does
            // not fire the same tick again. Counting from the due time keeps the ticks evenly
            // spaced.
            next->due += next->interval;
            auto tick = next->tick; // the callback may stop or destroy its own timer
            tick();
        }
        // Stopped timers stay in the list until here, which is why activeTimers counts by the flag
        // and not by the list's size.
        std::erase_if(m_timers, [](const auto& t) { return !t->active; });
        setElapsed(target);
    }
    int activeTimers() const
    {
        return int(std::count_if(m_timers.begin(), m_timers.end(), [](const auto& t) { return t->active; }));
    }
    QDateTime current = QDateTime(QDate(2026, 3, 14), QTime(10, 0, 0));
    qint64 elapsedMs = 0;
    qint64 pumped = 0;

private:
    // Shared by the clock and the handle, so it stays valid when a callback destroys its own
    // handle.
    struct TimerState {
        qint64 due = 0;
        int interval = 1;
        bool active = true;
        std::function<void()> tick;
    };
    class Handle final : public ClockTimer {
    public:
        explicit Handle(std::shared_ptr<TimerState> s) : m_state(std::move(s)) {}
        ~Handle() override { m_state->active = false; }
        void stop() override { m_state->active = false; }
        bool isActive() const override { return m_state->active; }

    private:
        std::shared_ptr<TimerState> m_state;
    };
    // Moves both times by the same difference, so a test may set current to another date without
    // disturbing the timers.
    void setElapsed(qint64 ms)
    {
        current = current.addMSecs(ms - elapsedMs);
        elapsedMs = ms;
    }
    std::vector<std::shared_ptr<TimerState>> m_timers;
};

// Moves files into its own folder instead of the Trash, or refuses when told to.
class FakeRecycleBin : public RecycleBin {
public:
    // Without a folder, trashed files are deleted for good and trashedFiles has nothing to list.
    explicit FakeRecycleBin(QString folder = {}) : binFolder(std::move(folder)) {}
    bool moveToTrash(const QString& path, QString* error) override { return moveToTrashAs(path, path, error); }
    // Recorded, and kept in the bin, under the name it would be restored as.
    bool moveToTrashAs(const QString& path, const QString& originalPath, QString* error) override
    {
        // Noted before the refusal, so trashed also holds the attempts that failed.
        trashed << originalPath;
        if (fail) {
            if (error)
                *error = QStringLiteral("refused by the test");
            return false;
        }
        // QFile::remove fails on a folder, which then goes with all its contents.
        if (binFolder.isEmpty())
            return QFile::remove(path) || QDir(path).removeRecursively();
        QDir().mkpath(binFolder);
        // The running number keeps equal names apart: a.jpg trashed first and again second gives
        // 1_a.jpg and 2_a.jpg.
        const QString target
            = binFolder + '/' + QString::number(trashed.size()) + '_' + QFileInfo(originalPath).fileName();
        return QFile::rename(path, target);
    }
    std::vector<Trashed> trashedFiles() const override
    {
        std::vector<Trashed> out;
        const QDir bin(binFolder);
        // An empty QDir path means the current folder, whose files must not be listed as trash.
        // Cutting at the first underscore removes only the number: 2_my_photo.jpg gives
        // my_photo.jpg.
        if (!binFolder.isEmpty())
            for (const QString& name : bin.entryList(QDir::Files))
                out.push_back({ name.section('_', 1), bin.filePath(name) });
        return out;
    }
    QString binFolder;
    bool fail = false;
    QStringList trashed;
};

// Paths and URLs go into one list in the order asked for, also when result is set to false.
class FakeShell : public ShellOpen {
public:
    bool open(const QString& path) override
    {
        opened << path;
        return result;
    }
    bool openUrl(const QString& url) override
    {
        opened << url;
        return result;
    }
    QStringList opened;
    bool result = true;
};

class FakeKeyState : public KeyState {
public:
    Qt::KeyboardModifiers modifiers() override { return held; }
    Qt::KeyboardModifiers held = Qt::NoModifier;
};

// Records every HTTP request; answers from a script (a 200 "<html></html>" once it runs out),
// or hands the request to the real transport when forward is set.
class FakeHttpTransport : public HttpTransport {
public:
    // A forwarded request is recorded as well, and leaves the scripted replies unused.
    HttpReply perform(const HttpRequest& request) override
    {
        requests.push_back(request);
        if (forward)
            return HttpTransport::real().perform(request);
        if (replies.empty()) {
            HttpReply ok;
            ok.outcome = HttpOutcome::Done;
            ok.status = 200;
            ok.body = "<html></html>";
            return ok;
        }
        HttpReply r = replies.front();
        replies.pop_front();
        return r;
    }
    bool forward = false;
    std::deque<HttpReply> replies;
    std::vector<HttpRequest> requests;
};

// All fakes at once, installed for the lifetime of the object.
struct FakeSeams {
    FakePresenter presenter;
    FakeDialogs dialogs;
    FakeClock clock;
    FakeRecycleBin recycleBin;
    FakeShell shell;
    FakeKeyState keys;
    // The seams stand after the fakes because members are destroyed in reverse order: each seam is
    // gone before the fake it points to.
    ScopedSeam<MessagePresenter> s1{&presenter};
    ScopedSeam<Dialogs> s2{&dialogs};
    ScopedSeam<Clock> s3{&clock};
    ScopedSeam<RecycleBin> s4{&recycleBin};
    ScopedSeam<ShellOpen> s5{&shell};
    ScopedSeam<KeyState> s6{&keys};
};

} // namespace qv::test
