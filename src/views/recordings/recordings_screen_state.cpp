/*
 * Shows the recording book as a newest-first list. Each change or progress signal from the book
 * rebuilds the row maps and a parallel id list, keeping the highlight on the same recording by id.
 * Keys move the highlight, play the highlighted recording as a movie with its own resume point,
 * ask before deleting it, or stop it. The helpers above turn a recording's state, failure reason,
 * gaps and length into the row's texts.
 */
#include "recordings_screen_state.h"

#include "repositories/recording/recording_book.h"
#include "shared/utils/contents_type.h"
#include "views/app/dialog_service.h"
#include "views/app/navigator.h"
#include "views/channels/live_support.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QStorageInfo>

#include <algorithm>

namespace {

using recordings::Recording;

// Where the source dropped and came back: those minutes are not in the file.
QString gapsText(const Recording &r) {
    // Without gaps there is no suffix. Two gaps add " · Gaps: 2 (…)", with the missing time
    // written by lengthText.
    if (r.gaps <= 0)
        return {};
    return QStringLiteral(" · ") + live::uiText("recording_gaps", "Gaps: %1 (%2 missing)")
                                       .arg(r.gaps)
                                       .arg(recordings::lengthText(r.gapSeconds));
}

QString stateText(const Recording &r) {
    switch (r.state) {
    case Recording::State::scheduled:
        return live::uiText("recording_scheduled", "Scheduled");
    case Recording::State::recording:
        return live::uiText("recording_running", "Recording");
    case Recording::State::done:
        return live::uiText("recording_done", "Done");
    case Recording::State::missed:
        return live::uiText("recording_missed", "Missed");
    case Recording::State::failed:
        // Only a failed recording goes on to look up a reason.
        break;
    }
    // The reasons the list keeps, with their words.
    static const std::pair<const char *, const char *> kReasons[] = {
        {"unreachable", "source unreachable"},
        {"lost", "source lost"},
        {"no_streams", "nothing to record"},
        {"not_writable", "folder not writable"},
        {"disk_full", "disk full"},
        {RecordingBook::kInterrupted, "interrupted"},
    };
    QString why;
    // A reason missing from the table leaves why empty, so the row reads just "Failed". For
    // example, disk_full reads "Failed: disk full", unless the text key recording_disk_full gives
    // other words.
    for (const auto &[reason, words] : kReasons)
        if (r.reason == QLatin1String(reason))
            why = live::uiText(("recording_" + QByteArray(reason)).constData(), words);
    const QString failed = live::uiText("recording_failed", "Failed");
    return why.isEmpty() ? failed : failed + QStringLiteral(": ") + why;
}

// A window's length while it is to come, a download's share while it runs.
QString lengthOf(const Recording &r) {
    // The planned window is until minus from; for example, a window from 20:00 to 21:30 is 5400
    // seconds.
    if (r.state == Recording::State::scheduled || r.state == Recording::State::missed)
        return recordings::lengthText(double(r.until - r.from));
    if (r.source == Recording::Source::download) {
        // A running download shows its byte share in whole percent; 250 of 1000 bytes gives "25
        // %". An unknown total gives empty text.
        if (r.state == Recording::State::recording)
            return r.total > 0 ? QStringLiteral("%1 %").arg(r.bytes * 100 / r.total) : QString();
        // A download that is not running and has no measured length shows nothing rather than a
        // zero length.
        if (r.seconds <= 0)
            return {};
    }
    return recordings::lengthText(r.seconds);
}

bool playable(const Recording &r) {
    // A missing file has size 0, so it is not playable either.
    return r.state != Recording::State::scheduled && r.state != Recording::State::missed &&
           !r.path.isEmpty() && QFileInfo(r.path).size() > 0;
}

} // namespace

RecordingsScreenState::RecordingsScreenState(QObject *parent) : QObject(parent) {
    connect(RecordingBook::instance(), &RecordingBook::changed, this,
            &RecordingsScreenState::rebuild);
    connect(RecordingBook::instance(), &RecordingBook::progressed, this,
            &RecordingsScreenState::rebuild);
    rebuild();
}

void RecordingsScreenState::rebuild() {
    std::vector<const Recording *> list;
    // The rows are built from pointers into the book's list, used only within this call.
    for (const Recording &r : RecordingBook::instance()->list())
        list.push_back(&r);
    // Newest first: what is to come and what runs lead.
    std::stable_sort(list.begin(), list.end(),
                     [](const Recording *a, const Recording *b) { return a->from > b->from; });
    // Remembers the highlighted recording's id before the lists are cleared.
    const QString selectedId =
        m_selected >= 0 && m_selected < m_ids.size() ? m_ids.at(m_selected) : QString();
    m_rows.clear();
    m_ids.clear();
    for (const Recording *r : list) {
        // While recording, the book's byte count is used as it is. Otherwise the larger of that
        // count and the file's size on disk is shown.
        const qint64 shownBytes = r->state == Recording::State::recording
                                      ? r->bytes
                                      : std::max(r->bytes, QFileInfo(r->path).size());
        m_ids.append(r->id);
        m_rows.append(QVariantMap{
            {"title", r->title.isEmpty() ? r->channelTitle : r->title},
            {"channel", r->channelTitle},
            {"date", QLocale().toString(QDateTime::fromSecsSinceEpoch(r->from),
                                        QStringLiteral("yyyy-MM-dd HH:mm"))},
            {"length", lengthOf(*r)},
            {"size", shownBytes > 0 ? sizeText(shownBytes) : QString()},
            {"state", stateText(*r) + gapsText(*r)},
            {"running", r->state == Recording::State::recording},
            {"failed",
             r->state == Recording::State::failed || r->state == Recording::State::missed},
            {"playable", playable(*r)},
        });
    }
    // Suppose row 3 was highlighted and its recording was removed. The id is gone, so the index
    // stays at 3 if that row still exists, or clamps to the last row. An empty list gives -1.
    const qsizetype kept = selectedId.isEmpty() ? -1 : m_ids.indexOf(selectedId);
    m_selected = kept >= 0
                     ? int(kept)
                     : (m_ids.isEmpty() ? -1 : std::clamp(m_selected, 0, int(m_ids.size()) - 1));
    emit rowsChanged();
    emit selectionChanged();
}

QString RecordingsScreenState::freeSpaceText() const {
    const QString folder = RecordingBook::instance()->folder();
    // The folder may not exist yet: its nearest existing parent holds the space.
    QString existing = folder;
    while (!existing.isEmpty() && !QFileInfo::exists(existing))
        existing = QFileInfo(existing).path() == existing ? QString() : QFileInfo(existing).path();
    const QStorageInfo storage(existing.isEmpty() ? QStringLiteral("/") : existing);
    return live::uiText("recordings_free_space", "%1 free in %2")
        .arg(sizeText(storage.bytesAvailable()), folder);
}

bool RecordingsScreenState::handleKeyboard(int key, bool isAutoRepeat) {
    // Up and Down repeat while held. Play, delete and stop act only on the first press. Escape and
    // Back go back even on repeat.
    switch (key) {
    case Qt::Key_Up:
        select(m_selected - 1);
        return true;
    case Qt::Key_Down:
        select(m_selected + 1);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!isAutoRepeat)
            play(m_selected);
        return true;
    case Qt::Key_Delete:
        if (!isAutoRepeat)
            askDelete(m_selected);
        return true;
    case Qt::Key_R:
    case Qt::Key_MediaRecord:
    case Qt::Key_MediaStop:
        if (!isAutoRepeat && m_selected >= 0 && m_selected < m_ids.size())
            RecordingBook::instance()->stop(m_ids.at(m_selected));
        return true;
    case Qt::Key_Escape:
    case Qt::Key_Back:
        goBack();
        return true;
    default:
        return false;
    }
}

void RecordingsScreenState::select(int index) {
    // Out-of-range or unchanged indexes are ignored, so Up on the first row emits nothing.
    if (index < 0 || index >= m_ids.size() || index == m_selected)
        return;
    m_selected = index;
    emit selectionChanged();
}

void RecordingsScreenState::play(int index) {
    if (index < 0 || index >= m_ids.size() || !m_guard.isFree())
        return;
    // The recording is looked up again by id, so one removed since the last rebuild is skipped.
    const Recording *r = RecordingBook::instance()->find(m_ids.at(index));
    if (!r || !playable(*r))
        return;
    // The player page gets the file path as its url, plus the recording's id and resume point, so
    // progress is kept per recording.
    m_guard.open(QStringLiteral("PlayerScreen"),
                 {{QStringLiteral("kind"), int(ContentsType::movie)},
                  {QStringLiteral("url"), r->path},
                  {QStringLiteral("title"), r->title.isEmpty() ? r->channelTitle : r->title},
                  {QStringLiteral("recordingId"), r->id},
                  {QStringLiteral("progress"), r->resume}});
}

void RecordingsScreenState::askDelete(int index) {
    if (index < 0 || index >= m_ids.size())
        return;
    // The id is copied so that the confirm action removes this recording even if the rows are
    // rebuilt before the answer.
    const QString id = m_ids.at(index);
    const Recording *r = RecordingBook::instance()->find(id);
    if (!r)
        return;
    DialogService::instance()->showYesNoAlertDialog(
        220, [id] { RecordingBook::instance()->remove(id); },
        live::uiText("delete_recording_question", "Delete \"%1\"? Its file is deleted too.")
            .arg(r->title.isEmpty() ? r->channelTitle : r->title),
        live::uiText("delete", "Delete"));
}

void RecordingsScreenState::goBack() {
    Navigator::instance()->pop();
}

QString RecordingsScreenState::sizeText(qint64 bytes) {
    // Uses decimal units. Below a megabyte the KB count rounds up, so 1500 bytes is 2 KB and 0
    // bytes is 0 KB. MB and GB have one decimal, so 2,500,000 bytes is 2.5 MB.
    if (bytes < 1000 * 1000)
        return QStringLiteral("%1 KB").arg((bytes + 999) / 1000);
    if (bytes < qint64(1000) * 1000 * 1000)
        return QStringLiteral("%1 MB").arg(double(bytes) / 1e6, 0, 'f', 1);
    return QStringLiteral("%1 GB").arg(double(bytes) / 1e9, 0, 'f', 1);
}
